#include "TracePlayerText.h"

#include "Logger.h"

#if __has_include(<Kaltor.h>)
#include <Kaltor.h>
static_assert(KzrTraceText::kApiVersion == KZR_API_VERSION, "the trace names the interface version");
static_assert(KzrTraceText::kBuildNumber == KZR_VERSION_BUILD, "the trace names the interface build number");
#endif

namespace KzrTraceText
{
namespace
{
void line(std::string& text, const char* content)
{
    text += content;
    text += "\r\n";
}

void numberedLines(std::string& text, const char* before, const char* after)
{
    for (int i = 1; i <= kDataHolderCount; ++i)
    {
        text += before;
        text += std::to_string(i);
        text += after;
        text += "\r\n";
    }
}
} // namespace

std::string playerHeader()
{
    std::string t;
    line(t, "#include \"kzrTrace_playList.h\"");
    line(t, "#include <fstream>");
    line(t, "");
    line(t, "#include <Kaltor.h>");
    line(t, "#include <Math/matrix.h>");
    line(t, "#include <Math/mathutils.h>");
    line(t, "");
    line(t, "#define KZRTRACE_CHECK  CheckObStatus(status);");
    line(t, "#define KZRTRACE_DEV 1");
    line(t, "");
    line(t, "class KzrTracePlayer");
    line(t, "{");
    line(t, "private:");
    line(t, "\tstd::fstream dataFile;");
    numberedLines(t, "\tvoid* pData", " = 0;");
    numberedLines(t, "\tstd::vector<void*> ppData", ";");
    line(t, "");
    line(t, "\tkzr_int status = KZR_SUCCESS;\r\n");
    line(t, "\t#include \"kzrTrace_variables.h\"");
    line(t, "\tvoid SeekFStream_64(std::fstream& s, unsigned long long pos);");
    line(t, "\tvoid ClearPPData();");
    line(t, "\tvoid CheckObStatus(kzr_int status);");
    line(t, "\t#define KZRTRACINGMACRO__PLAYLIST_BEG  int");
    line(t, "\t#define KZRTRACINGMACRO__PLAYLIST_END  ");
    line(t, "\tKZRTRACINGMACRO__PLAYLIST;");
    line(t, "\t#undef KZRTRACINGMACRO__PLAYLIST_BEG");
    line(t, "\t#undef KZRTRACINGMACRO__PLAYLIST_END");
    line(t, "public:");
    line(t, "\tkzr_int PlayAll();");
    line(t, "\tvoid init();");
    line(t, "};");
    return t;
}

std::string playerSource()
{
    std::string t;
    line(t, "// Trace of Kaltor API calls.");
    line(t, ("// API version of trace = 0x" + Logger::n2hexstr<uint64_t>(kApiVersion, 16)).c_str());
    line(t, ("// KZR_VERSION_BUILD = 0x" + Logger::n2hexstr<uint64_t>(kBuildNumber, 16)).c_str());
    line(t, "");
    line(t, "#include \"kzrTrace_player.h\"");
    line(t, "#include \"kzrTrace_playList.h\"");
    line(t, "#define KZRTRACINGMACRO__PLAYLIST_BEG  status =");
    line(t, "#define KZRTRACINGMACRO__PLAYLIST_END  CheckObStatus(status);  if (status!=KZR_SUCCESS) {return status;} ");
    line(t, "kzr_int KzrTracePlayer::PlayAll()");
    line(t, "{");
    line(t, "\tKZRTRACINGMACRO__PLAYLIST;");
    line(t, "\treturn KZR_SUCCESS;");
    line(t, "}");
    line(t, "#undef KZRTRACINGMACRO__PLAYLIST_BEG");
    line(t, "#undef KZRTRACINGMACRO__PLAYLIST_END");
    line(t, "");
    line(t, "void KzrTracePlayer::init()");
    line(t, "{");
    line(t, "}");
    line(t, "");
    line(t, "void KzrTracePlayer::SeekFStream_64(std::fstream& s, unsigned long long pos)");
    line(t, "{");
    line(t, "\tconst unsigned long long step = 0x010000000;");
    line(t, "\ts.seekg(0, std::ios::beg);");
    line(t, "\tunsigned long long nbStep = pos / (unsigned long long)step;");
    line(t, "\tfor (unsigned long long i = 0; i < nbStep; i++)");
    line(t, "\t{");
    line(t, "\t\ts.seekg(step, std::ios::cur);");
    line(t, "\t}");
    line(t, "\tunsigned long long remainder_64 = pos % (unsigned long long)step;");
    line(t, "\tlong remainder_32 = remainder_64;");
    line(t, "\ts.seekg(remainder_32, std::ios::cur);");
    line(t, "}");
    line(t, "");
    line(t, "void KzrTracePlayer::ClearPPData()");
    line(t, "{");
    for (int i = 1; i <= kDataHolderCount; ++i)
    {
        const std::string n = "ppData" + std::to_string(i);
        line(t, ("\tfor(int i=0; i < " + n + ".size(); i++) { if ( " + n + "[i] ) free(" + n + "[i]); } " + n +
                 ".clear();")
                    .c_str());
    }
    line(t, "}");
    line(t, "");
    line(t, "");
    line(t, "void KzrTracePlayer::CheckObStatus(kzr_int status)");
    line(t, "{");
    line(t, "\tif ( status != KZR_SUCCESS )");
    line(t, "\t{");
    line(t, "\t\t//manage error here");
    line(t, "\t\tint a = 0;");
    line(t, "\t}");
    line(t, "}");
    line(t, "");
    line(t, "");
    line(t, "KzrTracePlayer player;");
    line(t, "int main()");
    line(t, "{");
    line(t, "\tplayer.init();");
    line(t, "\tkzr_int retCode = player.PlayAll();");
    line(t, "\treturn retCode;");
    line(t, "}");
    return t;
}
} // namespace KzrTraceText
