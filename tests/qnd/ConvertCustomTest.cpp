// A registered custom type that the factory has no creator for: the
// conversion names the type as the registry does. In a program of its own,
// so that the registration is the process's first.

#include <gtest/gtest.h>

#include "graph/GraphRegister.h"
#include "ConversionFixture.h"

namespace {

using QndCustomConversion = QndTest::ConversionTest;

TEST_F(QndCustomConversion, ACustomTypeWithoutCreatorIsNamedInTheFailure)
{
    _qnd_custom_op_type_spec spec{};
    spec.callback = [](const _qnd_custom_op_info*) { return QND_OK; };
    const _qnd_op_type custom = QND::RegisterGraphOp(spec);
    ASSERT_EQ(custom, 9001);

    const Node a = Input("a");
    auto params = Record<QND::CustomParams>("c");
    params.inputs = {Out(a)};
    graph.AddNode({a}, QND::MakeAbstractOp(std::move(params), custom));
    EXPECT_EQ(Failure(QndTest::CapableFactory()),
              std::make_pair(QND_ERROR_INTERNAL, std::string("Cannot create c:Custom: Unsupported operation type: "
                                                             "Custom_9001")));
    EXPECT_EQ(graph.GetNodes().size(), 2u);
}

} // namespace
