// Fatal-signal catching on an alternate stack, thread suspension and register capture.
#include "platform/crash/crash_os.h"

#include <execinfo.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace crash {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// Large enough for the handler and for a sanitizer's own bookkeeping on top of it.
constexpr size_t kAltStackSize = 256 * 1024;
// Static storage, so that a handler still has room to run when the thread's own stack is
// exhausted.
alignas(16) unsigned char gAltStack[kAltStackSize];

// Set before the signal handlers are installed, so a signal that arrives at once already finds it.
FatalSignalHandler gHandler = nullptr;

// A function and not a constant, because the C library works out SIGRTMIN at run time.
int SuspendSignal() {
    return SIGRTMIN + 3;
}

void OnFatalSignal(int signal, siginfo_t* info, void* ucontext) {
    CrashContext context;
    context.signal = signal;
    context.code = info ? info->si_code : 0;
    context.faultAddress = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    context.machineContext = ucontext;
    context.threadId = CurrentThreadId();
    // 40 slots hold the longest list ReadRegisters makes: 34 entries on AArch64 and 22 on x86-64.
    RegisterValue regs[40];
    size_t n = ReadRegisters(ucontext, regs, 40);
    for (size_t i = 0; i < n; ++i) {
        if (std::strcmp(regs[i].name, "rip") == 0 || std::strcmp(regs[i].name, "pc") == 0) {
            context.instruction = static_cast<uintptr_t>(regs[i].value);
        }
    }
    if (gHandler)
        gHandler(context);
    // The handler came back: let the default action end the process where it stands.
    std::signal(signal, SIG_DFL);
    // The signal is blocked while its own handler runs, so this one stays pending and takes effect
    // when the handler returns.
    raise(signal);
}

void OnSuspend(int) {
    // The crashing thread asked this one to hold still until the process ends.
    for (;;)
        pause();
}

}  // namespace

// Needed before SuspendThread as well, since the suspend signal's handler is set here. A failed
// step does not stop the later ones; the result is true only if all succeeded.
bool InstallFatalSignalHandlers(FatalSignalHandler handler) {
    gHandler = handler;

    // The first backtrace may load the unwinder library, which must not happen inside a handler.
    void* warm[4];
    backtrace(warm, 4);

    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof(gAltStack);
    // An alternate stack belongs to the calling thread alone. Other threads need one of their own
    // for SA_ONSTACK to help them.
    bool ok = sigaltstack(&stack, nullptr) == 0;

    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // The sigaction call stands left of && so that it runs even when ok is already false.
    for (int signal : kFatalSignals)
        ok = sigaction(signal, &action, nullptr) == 0 && ok;

    struct sigaction suspend {};
    suspend.sa_handler = OnSuspend;
    suspend.sa_flags = SA_ONSTACK;
    // With every blockable signal masked, no other handler can run on a thread that is parked in
    // OnSuspend.
    sigfillset(&suspend.sa_mask);
    ok = sigaction(SuspendSignal(), &suspend, nullptr) == 0 && ok;
    return ok;
}

// This is the kernel's thread id, the kind tgkill expects, and not a pthread_t.
long CurrentThreadId() {
    return static_cast<long>(syscall(SYS_gettid));
}

// True means the signal was sent, not that the thread has stopped, so the caller must allow time
// for delivery. Without the handler from InstallFatalSignalHandlers, the signal's default action
// would end the whole process.
bool SuspendThread(long threadId) {
    return syscall(SYS_tgkill, static_cast<long>(getpid()), threadId, static_cast<long>(SuspendSignal())) == 0;
}

// Builds a context without a signal, so info.signal stays at its default. info.machineContext
// points into out itself: out must outlive its use, and a plain copy would still point at the
// original.
void CaptureCurrentContext(CapturedContext& out, uintptr_t instruction) {
    static_assert(sizeof(ucontext_t) <= sizeof(out.machine), "machine context storage too small");
    auto* uc = reinterpret_cast<ucontext_t*>(out.machine);
    // Must come before getcontext, so that whatever it does not fill in reads as zero.
    std::memset(out.machine, 0, sizeof(out.machine));
    getcontext(uc);
#if defined(__x86_64__)
    // getcontext records a place inside this function, so the caller's chosen address replaces it.
    uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(instruction);
#elif defined(__aarch64__)
    uc->uc_mcontext.pc = instruction;
#endif
    out.info = CrashContext{};
    out.info.instruction = instruction;
    out.info.machineContext = uc;
    out.info.threadId = CurrentThreadId();
}

// Returns how many entries were filled, at most max. A null context or another processor type
// gives 0. OnFatalSignal and StackPointer look entries up by name, so renaming "rip", "pc", "rsp"
// or "sp" breaks them.
size_t ReadRegisters(const void* machineContext, RegisterValue* out, size_t max) {
    if (!machineContext)
        return 0;
    const auto* uc = static_cast<const ucontext_t*>(machineContext);
    size_t n = 0;
#if defined(__x86_64__)
    static constexpr struct {
        const char* name;
        int index;
    } kRegisters[] = {
        {"rax", REG_RAX},       {"rbx", REG_RBX}, {"rcx", REG_RCX},    {"rdx", REG_RDX},       {"rsi", REG_RSI},
        {"rdi", REG_RDI},       {"rbp", REG_RBP}, {"rsp", REG_RSP},    {"r8", REG_R8},         {"r9", REG_R9},
        {"r10", REG_R10},       {"r11", REG_R11}, {"r12", REG_R12},    {"r13", REG_R13},       {"r14", REG_R14},
        {"r15", REG_R15},       {"rip", REG_RIP}, {"eflags", REG_EFL}, {"csgsfs", REG_CSGSFS}, {"err", REG_ERR},
        {"trapno", REG_TRAPNO}, {"cr2", REG_CR2},
    };
    for (const auto& reg : kRegisters) {
        if (n == max)
            break;
        out[n++] = {reg.name, static_cast<uint64_t>(uc->uc_mcontext.gregs[reg.index])};
    }
#elif defined(__aarch64__)
    static const char* const kNames[31] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10",
                                           "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",
                                           "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29", "x30"};
    for (int i = 0; i < 31 && n < max; ++i)
        out[n++] = {kNames[i], uc->uc_mcontext.regs[i]};
    if (n < max)
        out[n++] = {"sp", uc->uc_mcontext.sp};
    if (n < max)
        out[n++] = {"pc", uc->uc_mcontext.pc};
    if (n < max)
        out[n++] = {"pstate", uc->uc_mcontext.pstate};
#else
    (void)uc;
    (void)out;
    (void)max;
#endif
    return n;
}

// Returns 0 when ReadRegisters yields no stack pointer.
uintptr_t StackPointer(const void* machineContext) {
    RegisterValue regs[40];
    size_t n = ReadRegisters(machineContext, regs, 40);
    for (size_t i = 0; i < n; ++i) {
        if (std::strcmp(regs[i].name, "rsp") == 0 || std::strcmp(regs[i].name, "sp") == 0) {
            return static_cast<uintptr_t>(regs[i].value);
        }
    }
    return 0;
}

// Returns at most 128 frames, however large max is.
size_t CaptureBacktrace(uintptr_t* frames, size_t max) {
    void* raw[128];
    int count = backtrace(raw, static_cast<int>(max < 128 ? max : 128));
    for (int i = 0; i < count; ++i)
        frames[i] = reinterpret_cast<uintptr_t>(raw[i]);
    return count > 0 ? static_cast<size_t>(count) : 0;
}

// The handler installed for SIGABRT would otherwise run on abort(), so the default action is
// restored and the signal unblocked first.
[[noreturn]] void AbortProcess() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGABRT, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGABRT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    abort();
}

}  // namespace crash
