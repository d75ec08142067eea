// Until the back end's executable model is built, a back-end context makes
// no model and says so plainly instead of pretending to succeed.

#include "brannox/ModelMaker.h"

#include "common/Exception.h"

namespace QND::Brannox {

std::unique_ptr<ModelBase> MakeModel(const Graph<AbstractOp>&, std::shared_ptr<Env>)
{
    throw Exception(QND_ERROR_UNSUPPORTED) << "The back-end model is not available in this build";
}

} // namespace QND::Brannox
