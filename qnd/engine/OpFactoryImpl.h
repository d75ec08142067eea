#pragma once

// A factory being filled by a back end: the factory together with the
// back end's shared environment, which every creator copies. Exists only
// while the back end fills a factory; the filled part is copied out.

#include <memory>
#include <utility>

#include "common/Exception.h"
#include "engine/OpFactory.h"

namespace QND {

template <class EnvT>
class OpFactoryImpl : public OpFactory
{
public:
    explicit OpFactoryImpl(std::shared_ptr<EnvT> env)
        : m_env(std::move(env))
    {
    }

    // Registers under P's kType a creator that builds Op from a copy of a
    // P record; a record of another type fails with -170 "Bad parameters
    // for op type: <kType>".
    template <class Op, class P>
    void RegisterOp(bool cpu)
    {
        OpFactory::RegisterOp(
            P::kType,
            [env = m_env](const BasicParams& params) -> std::unique_ptr<Operation> {
                const auto* record = dynamic_cast<const P*>(&params);
                if (!record)
                    throw Exception() << "Bad parameters for op type: " << P::kType;
                return std::make_unique<Op>(*record, env);
            },
            cpu);
    }

private:
    std::shared_ptr<EnvT> m_env;
};

} // namespace QND
