#include "graph/ModelFileReading.h"

#include <climits>
#include <filesystem>
#include <string>
#include <system_error>

#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>

#include <Ondrel_Brannox.h>

#include "common/Exception.h"

namespace QND {

namespace {

// Deeper nesting than any model has (graphs inside attributes inside
// nodes) is refused instead of recursing without bound.
constexpr int kTextRecursionLimit = 100;

// The text parser's complaints are not printed: the importer reports the
// failure itself.
class SilentErrors final : public google::protobuf::io::ErrorCollector
{
public:
    void AddError(int, google::protobuf::io::ColumnNumber, const std::string&) override {}
    void AddWarning(int, google::protobuf::io::ColumnNumber, const std::string&) override {}
};

} // namespace

std::ifstream OpenModelFile(const char* path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error)
        throw Exception(QND_ERROR_FILE) << "Unable to open file: " << path;
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file)
        throw Exception(QND_ERROR_FILE) << "Unable to open file: " << path;
    return file;
}

void CheckParserSize(uint64_t size)
{
    if (size > uint64_t(INT_MAX))
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Model of " << size << " bytes is too large, at most " << int32_t(INT_MAX) << " bytes are supported";
}

bool ParseModelText(google::protobuf::io::ZeroCopyInputStream* input, google::protobuf::Message& message,
                    bool allow_unknown_fields)
{
    SilentErrors errors;
    google::protobuf::TextFormat::Parser parser;
    parser.RecordErrorsTo(&errors);
    parser.SetRecursionLimit(kTextRecursionLimit);
    parser.AllowUnknownField(allow_unknown_fields);
    return parser.Parse(input, &message);
}

} // namespace QND
