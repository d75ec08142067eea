// A context shared with OpenGL, made while a GLX context is current on a
// virtual X server that the test starts itself (Xvfb). The work runs in a
// child run of the program without the leak check, which cannot tell the
// OpenGL driver's allocations of its process lifetime (made from code it
// generates at run time) from leaks of ours.

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "FilterDeviceSupport.h"

#include <engine/Context.h>
#include <interface/Exception.h>
#include <interface/GlTexture.h>
#include <interface/ObjectRegistry.h>

#include <kvn/Device.h>

#include <Ferrow.h>
#include <Ferrow_gl.h>

#include <GL/glx.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <cstdlib>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// A virtual X server on a display of its own, stopped at the end.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        // Starting from the process id spreads concurrent runs over displays 100 to 599. A nonzero
        // m_pid ends the search, so at most one server is started.
        for (int display = 100 + int(getpid() % 500); display < 1000 && m_pid == 0; display += 7) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
            struct stat info = {};
            // An existing socket means the display number is in use or was left behind, so the
            // next candidate is tried.
            if (stat(socket.c_str(), &info) == 0)
                continue;
            // The name has to be set before argv is built, since argv points into the string's own
            // buffer.
            m_name = ":" + std::to_string(display);
            char program[] = "Xvfb";
            char noTcp[] = "-nolisten", tcp[] = "tcp", screen[] = "-screen", zero[] = "0", size[] = "64x64x24";
            char* argv[] = {program, m_name.data(), noTcp, tcp, screen, zero, size, nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // The server's messages are discarded because the parent test captures this process's
            // output and searches it for test results.
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&actions);
            // m_pid is still 0 here, so Ready() stays false and the destructor has nothing to
            // stop.
            if (spawned != 0)
                return;
            m_pid = pid;
            // The socket appears once the server can be reached. The wait is at most 100 steps of
            // 50 ms, five seconds; the check after the loop tells a server that came up from a
            // wait that ran out.
            for (int i = 0; i < 100 && stat(socket.c_str(), &info) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            m_ready = stat(socket.c_str(), &info) == 0;
        }
    }
    ~VirtualDisplay()
    {
        // The guard matters: kill with a process id of 0 would signal the test's own process
        // group. The wait afterwards collects the child, so that no zombie remains.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    bool Ready() const { return m_ready; }
    const std::string& Name() const { return m_name; }

private:
    // 0 stands for no server started; the constructor's loop and the destructor both depend on it.
    pid_t m_pid = 0;
    bool m_ready = false;
    std::string m_name;
};

// The GLX calls of the test, looked up in the system's libraries.
struct Glx {
    Glx()
    {
        // RTLD_GLOBAL makes the symbols visible to libraries loaded later. The handles are not
        // closed again, and the test looks up further OpenGL functions through gl.
        x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_GLOBAL);
        // An early return leaves the function pointers null, which Loaded() reports, so the caller
        // can skip instead of crashing. A name that dlsym does not find ends the same way.
        if (!x11 || !gl)
            return;
        openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(x11, "XCloseDisplay"));
        xFree = reinterpret_cast<decltype(xFree)>(dlsym(x11, "XFree"));
        chooseConfig = reinterpret_cast<decltype(chooseConfig)>(dlsym(gl, "glXChooseFBConfig"));
        createPbuffer = reinterpret_cast<decltype(createPbuffer)>(dlsym(gl, "glXCreatePbuffer"));
        destroyPbuffer = reinterpret_cast<decltype(destroyPbuffer)>(dlsym(gl, "glXDestroyPbuffer"));
        createContext = reinterpret_cast<decltype(createContext)>(dlsym(gl, "glXCreateNewContext"));
        destroyContext = reinterpret_cast<decltype(destroyContext)>(dlsym(gl, "glXDestroyContext"));
        makeCurrent = reinterpret_cast<decltype(makeCurrent)>(dlsym(gl, "glXMakeContextCurrent"));
        currentContext = reinterpret_cast<decltype(currentContext)>(dlsym(gl, "glXGetCurrentContext"));
    }
    bool Loaded() const
    {
        return openDisplay && closeDisplay && xFree && chooseConfig && createPbuffer && destroyPbuffer &&
               createContext && destroyContext && makeCurrent && currentContext;
    }

    void* x11 = nullptr;
    void* gl = nullptr;
    // decltype takes just the type from the header's declaration and does not evaluate it, so
    // these members create no link dependency on X11 or GLX.
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XFree) xFree = nullptr;
    decltype(&glXChooseFBConfig) chooseConfig = nullptr;
    decltype(&glXCreatePbuffer) createPbuffer = nullptr;
    decltype(&glXDestroyPbuffer) destroyPbuffer = nullptr;
    decltype(&glXCreateNewContext) createContext = nullptr;
    decltype(&glXDestroyContext) destroyContext = nullptr;
    decltype(&glXMakeContextCurrent) makeCurrent = nullptr;
    decltype(&glXGetCurrentContext) currentContext = nullptr;
};

using FerrowGlShared = FerrowClFixture;

TEST(FerrowGlSharedRun, MadeUnderAVirtualDisplay)
{
    // Keeps the child from starting a child of its own.
    if (std::getenv("FERROW_GL_CHILD"))
        GTEST_SKIP() << "the child runs the test itself";
    const char* asan = std::getenv("ASAN_OPTIONS");
    const childprocess::ChildRun run =
        childprocess::RunChild("FerrowGlShared.MadeWhileAGlxContextIsCurrent",
                               {{"FERROW_GL_CHILD", "1"},
                                {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}});
    EXPECT_TRUE(run.Succeeded()) << run.out << run.err;
    // A skipped test also exits successfully, so its marker has to be looked for in the output and
    // the skip passed on with its reason.
    if (run.out.find("[  SKIPPED ]") != std::string::npos)
        GTEST_SKIP() << run.out.substr(run.out.find("Skipped"));
    // A run whose filter matches no test would succeed as well; the line for one passed test
    // proves that the child did the work.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

TEST_F(FerrowGlShared, MadeWhileAGlxContextIsCurrent)
{
    // In an ordinary run of the whole program this test steps aside, so the OpenGL driver is
    // loaded in the child process alone.
    if (!std::getenv("FERROW_GL_CHILD"))
        GTEST_SKIP() << "run by FerrowGlSharedRun.MadeUnderAVirtualDisplay";
    Glx glx;
    if (!glx.Loaded())
        GTEST_SKIP() << "no X11 or GLX library";
    VirtualDisplay server;
    if (!server.Ready())
        GTEST_SKIP() << "Xvfb is not installed or does not start (scripts/install-deps.sh installs it)";
    Display* display = glx.openDisplay(server.Name().c_str());
    ASSERT_NE(display, nullptr);
    // A pbuffer is an off-screen surface, so the context can be made current without a window.
    // None ends the attribute list.
    const int configAttributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int configs = 0;
    GLXFBConfig* config = glx.chooseConfig(display, 0, configAttributes, &configs);
    ASSERT_TRUE(config && configs > 0);
    const int pbufferAttributes[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
    GLXPbuffer pbuffer = glx.createPbuffer(display, config[0], pbufferAttributes);
    GLXContext glContext = glx.createContext(display, config[0], GLX_RGBA_TYPE, nullptr, True);
    // This frees the array of configurations, so it has to follow the last use of config[0].
    glx.xFree(config);
    ASSERT_NE(glContext, nullptr);
    // The context must be current before the shared one is created, since sharing is set up with
    // whatever OpenGL context is current on the calling thread.
    ASSERT_TRUE(glx.makeCurrent(display, pbuffer, pbuffer, glContext));
    ASSERT_EQ(glx.currentContext(), glContext);

    fwx_context context = nullptr;
    {
        // The override is confined to this block, so that it covers the creation and nothing after
        // it.
        kvntest::ScopedEnv gpu("KVN_CPU_AS_GPU", "1");
        EXPECT_EQ(fwxCreateContextSharedWithOpenGl(FWX_API_VERSION, 0, KVN_TEST_KERNEL_CACHE, &context), FWX_SUCCESS)
            << fwx::Exception::LastErrorMessage();
    }
    // The creation is checked with EXPECT, so after a failure the test skips this part and still
    // reaches the GLX clean-up at the end.
    if (context) {
        // PoCL accepts the sharing properties without sharing; a driver that
        // refuses them gets an unshared context from the device layer.
        const kvn::Device* device = reinterpret_cast<fwx::Context*>(context)->GetDevice();
        EXPECT_TRUE(device->isValid());
        // Whether sharing was applied depends on the driver, so it is recorded and not asserted.
        RecordProperty("properties_applied", device->m_sharedContext ? "yes" : "no");
        size_t size = 0;
        // A null buffer with a size pointer asks for the length alone, which includes the
        // terminating null: hence the + 1 below.
        EXPECT_EQ(fwxContextGetInfo(context, FWX_CONTEXT_KERNELS_CACHE_DIR, 0, nullptr, &size), FWX_SUCCESS);
        EXPECT_EQ(size, std::string(KVN_TEST_KERNEL_CACHE).size() + 1);

        // An 8 x 4 RGBA8 texture, bound before the call: its descriptor is
        // read through the host's OpenGL, and the binding is 0 afterwards.
        using GenTextures = void (*)(int, unsigned*);
        using BindTexture = void (*)(unsigned, unsigned);
        using TexImage2D = void (*)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
        using GetIntegerv = void (*)(unsigned, int*);
        using DeleteTextures = void (*)(int, const unsigned*);
        auto genTextures = reinterpret_cast<GenTextures>(dlsym(glx.gl, "glGenTextures"));
        auto bindTexture = reinterpret_cast<BindTexture>(dlsym(glx.gl, "glBindTexture"));
        auto texImage2D = reinterpret_cast<TexImage2D>(dlsym(glx.gl, "glTexImage2D"));
        auto getIntegerv = reinterpret_cast<GetIntegerv>(dlsym(glx.gl, "glGetIntegerv"));
        auto deleteTextures = reinterpret_cast<DeleteTextures>(dlsym(glx.gl, "glDeleteTextures"));
        ASSERT_TRUE(genTextures && bindTexture && texImage2D && getIntegerv && deleteTextures);
        constexpr unsigned kTexture2d = 0x0DE1, kRgba8 = 0x8058, kRgba = 0x1908, kUnsignedByte = 0x1401;
        constexpr unsigned kBinding2d = 0x8069;
        unsigned texture = 0;
        genTextures(1, &texture);
        bindTexture(kTexture2d, texture);
        texImage2D(kTexture2d, 0, int(kRgba8), 8, 4, 0, kRgba, kUnsignedByte, nullptr);
        const fwx_image_desc desc =
            fwx::api::DescribeGlTexture(Tarnel::GlInterop::textureFunctions(), kTexture2d, 0, texture);
        // Eight pixels of 4 bytes make 32 bytes in a row, and four rows make 128 in all.
        const fwx_image_desc expected = {8, 4, 1, 32, 128, 4, FWX_COMPONENT_TYPE_UINT8};
        EXPECT_EQ(std::memcmp(&desc, &expected, sizeof(desc)), 0)
            << desc.width << " " << desc.height << " " << desc.num_components << " " << desc.type;
        // The description left the binding at 0, so the texture is bound again; otherwise the
        // check after the wrap would pass without the call having reset anything.
        bindTexture(kTexture2d, texture);
        // The number of registered objects before the call, compared after a failed wrap to show
        // that no half-made image stays behind.
        const size_t objects = fwx::g_fwxObjects.size();
        fwx_image image = nullptr;
        const fwx_int status = fwxContextCreateImageFromOpenGlTexture(context, kTexture2d, 0, texture, &image);
        // Starts at a value that is not a texture name, so a query that writes nothing cannot pass
        // for a binding of 0.
        int bound = -1;
        getIntegerv(kBinding2d, &bound);
        EXPECT_EQ(bound, 0);
        // PoCL accepts the sharing properties but cannot wrap a texture: the
        // wrap itself fails there, after the descriptor, registering nothing.
        if (status == FWX_SUCCESS) {
            EXPECT_NE(image, nullptr);
            // The image goes before the texture it wraps, and both before the context.
            EXPECT_EQ(fwxObjectDelete(image), FWX_SUCCESS);
        } else {
            EXPECT_EQ(status, FWX_ERROR_INTERNAL_ERROR) << fwx::Exception::LastErrorMessage();
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(fwx::g_fwxObjects.size(), objects);
        }
        RecordProperty("texture_wrapped", status == FWX_SUCCESS ? "yes" : "no");
        deleteTextures(1, &texture);
        EXPECT_EQ(fwxObjectDelete(context), FWX_SUCCESS);
    }
    // The order runs backwards through the set-up: the context is released from the thread before
    // it is destroyed, then the pbuffer goes, and the connection last, because the calls before it
    // still need it. The server stops after that, when its object leaves scope.
    glx.makeCurrent(display, None, None, nullptr);
    glx.destroyContext(display, glContext);
    glx.destroyPbuffer(display, pbuffer);
    glx.closeDisplay(display);
}

} // namespace
