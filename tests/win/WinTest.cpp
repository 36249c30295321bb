// The plain-Win32 files at work under Windows (Wine): the instance guard across processes, the version
// resource of a real executable, the ANSI code page against the other systems' conversion, TCP
// keep-alive on a loopback connection, and the late chime's player.
//   test_win.exe --version 1.0.0.1 --versioned versioned.exe --codepage-lines codepage_host.txt
#include "CodePageTexts.h"
#include "platform/AnsiCodePage.h"
#include "platform/FileVersion.h"
#include "platform/KeepAlive.h"
#include "platform/SingleInstance.h"
#include "platform/WavSound.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

int g_failures = 0;

void check(bool ok, const std::string &what)
{
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok)
        ++g_failures;
}

// The guard as a second process sees it: exit code 10 when it was first, 11 when another holds the name.
constexpr DWORD kChildFirst = 10;
constexpr DWORD kChildNotFirst = 11;

std::string ownPath()
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, n);
}

// This program again with the given arguments; its process handle, or null.
HANDLE startChild(const std::string &arguments)
{
    std::string commandLine = "\"" + ownPath() + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

std::optional<DWORD> childExitCode(HANDLE process)
{
    if (!process)
        return std::nullopt;
    WaitForSingleObject(process, 60000);
    DWORD code = 0;
    const BOOL got = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (!got)
        return std::nullopt;
    return code;
}

std::optional<DWORD> runGuardChild(const std::string &name)
{
    return childExitCode(startChild("--guard-child " + name));
}

// Events between this process and its guard children, named after the guard.
HANDLE namedEvent(const std::string &name, const char *what)
{
    return CreateEventA(nullptr, TRUE, FALSE, (name + "-" + what).c_str());
}

void checkInstanceGuard()
{
    const std::string name = "desk_agent";
    {
        SingleInstanceGuard first(name);
        check(first.isFirst(), "the first guard of \"desk_agent\" is first");
        check(runGuardChild(name) == kChildNotFirst, "a guard in a second process sees the first one");
        SingleInstanceGuard again(name);
        check(!again.isFirst(), "a second guard in the same process is not first");
    }
    check(runGuardChild(name) == kChildFirst, "after the first process lets go, a new process is first");
    check(runGuardChild(name) == kChildFirst, "a process that ended frees the name for the next one");
}

// The update's restart: a start that may wait is handed the name when the holder process ends without
// letting go (the system abandons the mutex), and is not first while the holder stays.
void checkWaitingGuard()
{
    const std::string name = "desk_agent_restart";
    HANDLE held = namedEvent(name, "held");
    HANDLE release = namedEvent(name, "release");
    HANDLE waiting = namedEvent(name, "waiting");
    HANDLE holder = startChild("--guard-hold " + name);
    check(holder && WaitForSingleObject(held, 30000) == WAIT_OBJECT_0, "a holder process has the name");
    check(childExitCode(startChild("--guard-wait " + name + " 300")) == kChildNotFirst,
          "a start that waits 0.3 s for a holder that stays is not first");
    ResetEvent(waiting);
    HANDLE waiter = startChild("--guard-wait " + name + " 30000");
    check(waiter && WaitForSingleObject(waiting, 30000) == WAIT_OBJECT_0, "a start that waits is waiting");
    SetEvent(release);
    check(childExitCode(holder) == kChildFirst, "the holder ends without letting go");
    check(childExitCode(waiter) == kChildFirst, "the waiting start is first once the holder has ended");
    check(runGuardChild(name) == kChildFirst, "once the waiting start has ended, the name is free again");
    for (HANDLE h : {held, release, waiting})
        CloseHandle(h);
}

std::string versionText(const std::optional<std::array<std::uint16_t, 4>> &v)
{
    if (!v)
        return "none";
    return std::to_string((*v)[0]) + "." + std::to_string((*v)[1]) + "." + std::to_string((*v)[2]) + "." +
           std::to_string((*v)[3]);
}

void checkFileVersion(const std::string &expected, const std::string &versioned)
{
    const auto version = readFileVersion(versioned);
    check(versionText(version) == expected,
          "the version block of " + versioned + " reads " + versionText(version) + ", built as " + expected);

    // The path reaches the system as UTF-8 made wide: a Korean file name must work.
    const std::wstring korean = L"\ubc84\uc804.exe"; // 버전.exe
    std::wstring source(versioned.size(), L'\0');
    source.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, versioned.data(),
                                                          static_cast<int>(versioned.size()), source.data(),
                                                          static_cast<int>(source.size()))));
    check(CopyFileW(source.c_str(), korean.c_str(), FALSE), "copied " + versioned + " to a Korean name");
    const auto viaKorean = readFileVersion("\xeb\xb2\x84\xec\xa0\x84.exe");
    check(versionText(viaKorean) == expected,
          "the same file under a Korean name reads " + versionText(viaKorean));
    DeleteFileW(korean.c_str());

    check(!readFileVersion(ownPath()), "an executable without a version resource has no version");
    check(!readFileVersion("no-such-file.exe"), "a missing file has no version");
}

void checkCodePage(const std::string &linesFile)
{
    check(GetACP() == 949, "the system code page is 949 (got " + std::to_string(GetACP()) + ")");
    std::ifstream in(linesFile);
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);)
        expected.push_back(line);
    constexpr size_t count = std::size(kCodePageTexts);
    check(expected.size() == count,
          "the other systems' build wrote a line for each of the " + std::to_string(count) + " texts");
    for (size_t i = 0; i < count && i < expected.size(); ++i) {
        const std::string bytes = toAnsiBytes(kCodePageTexts[i]);
        const std::string line = codePageLine(i, bytes, fromAnsiBytes(bytes));
        check(line == expected[i],
              "text " + std::to_string(i) + ": " + line +
                  (line == expected[i] ? "" : " but iconv's CP949 gives " + expected[i]));
    }
}

// The Windows SDK's numbers for the keep-alive time options, which MinGW's headers lack.
#ifndef TCP_KEEPALIVE
#define TCP_KEEPALIVE 3
#endif
#ifndef TCP_KEEPINTVL
#define TCP_KEEPINTVL 17
#endif

// A connected pair on 127.0.0.1: keep-alive goes on with our times, and the system says it is on.
void checkKeepAlive()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        check(false, "Winsock starts");
        return;
    }
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    const bool listening = listener != INVALID_SOCKET &&
                           bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
                           listen(listener, 1) == 0 &&
                           getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const bool connected = listening && client != INVALID_SOCKET &&
                           connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    const SOCKET accepted = connected ? accept(listener, nullptr, nullptr) : INVALID_SOCKET;
    check(connected && accepted != INVALID_SOCKET, "a loopback connection is made");
    if (connected) {
        const std::string why = setKeepAlive(static_cast<std::intptr_t>(client), {60, 3, 10});
        check(why.empty(), "keep-alive goes on with SIO_KEEPALIVE_VALS" + (why.empty() ? "" : ": " + why));
        BOOL on = FALSE;
        int size = sizeof on;
        const bool read =
            getsockopt(client, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char *>(&on), &size) == 0;
        check(read && on, "the connection says keep-alive is on");
        // Windows 10 reads the times back in seconds; Wine cannot, and says so.
        DWORD idle = 0, interval = 0;
        int idleSize = sizeof idle, intervalSize = sizeof interval;
        const bool timesRead =
            getsockopt(client, IPPROTO_TCP, TCP_KEEPALIVE, reinterpret_cast<char *>(&idle), &idleSize) == 0 &&
            getsockopt(client, IPPROTO_TCP, TCP_KEEPINTVL, reinterpret_cast<char *>(&interval),
                       &intervalSize) == 0;
        if (timesRead)
            check(idle == 60 && interval == 3, "the times read back as 60 s and 3 s (got " +
                                                   std::to_string(idle) + " s and " +
                                                   std::to_string(interval) + " s)");
        else
            std::printf("skip the keep-alive times cannot be read back on this system\n");
        check(!setKeepAlive(static_cast<std::intptr_t>(INVALID_SOCKET), {60, 3, 10}).empty(),
              "a socket that is none is refused with a reason");
    }
    for (const SOCKET s : {accepted, client, listener}) {
        if (s != INVALID_SOCKET)
            closesocket(s);
    }
    WSACleanup();
}

// A short WAV of silence: 16-bit mono PCM, a tenth of a second at 8 kHz.
std::vector<unsigned char> silentWav()
{
    const std::uint32_t samples = 800, data = samples * 2;
    std::vector<unsigned char> wav;
    wav.reserve(44 + data);
    auto put = [&wav](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto tag = [&wav](const char *t) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(static_cast<unsigned char>(t[i]));
    };
    tag("RIFF");
    put(36 + data, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(8000, 4);
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    tag("data");
    put(data, 4);
    wav.resize(wav.size() + data, 0);
    return wav;
}

// The chime's player: a real WAV goes to the device where there is one, and nothing here may hang or
// crash where there is none. Played asynchronously, a WAV the system cannot read is found out only after
// the call has returned, so the call's answer says no more than that the sound was handed over.
void checkWavSound()
{
    check(!playWavInMemory(nullptr, 0), "no bytes: nothing is played");
    static const std::vector<unsigned char> wav = silentWav();
    const bool played = playWavInMemory(wav.data(), wav.size());
    stopWavInMemory();
    std::printf("note a real WAV: %s\n", played ? "played" : "not played (no sound device here)");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--guard-child") == 0) {
        SingleInstanceGuard guard(argv[2]);
        return guard.isFirst() ? kChildFirst : kChildNotFirst;
    }
    if (argc == 3 && std::strcmp(argv[1], "--guard-hold") == 0) {
        // Holds the name until told, then ends without letting go, as a killed program does.
        SingleInstanceGuard guard(argv[2]);
        SetEvent(namedEvent(argv[2], "held"));
        WaitForSingleObject(namedEvent(argv[2], "release"), 30000);
        ExitProcess(guard.isFirst() ? kChildFirst : kChildNotFirst);
    }
    if (argc == 4 && std::strcmp(argv[1], "--guard-wait") == 0) {
        SetEvent(namedEvent(argv[2], "waiting"));
        SingleInstanceGuard guard(argv[2], std::chrono::milliseconds(std::atoi(argv[3])));
        return guard.isFirst() ? kChildFirst : kChildNotFirst;
    }
    std::string version, versioned, lines;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--version")
            version = argv[i + 1];
        else if (option == "--versioned")
            versioned = argv[i + 1];
        else if (option == "--codepage-lines")
            lines = argv[i + 1];
    }
    if (version.empty() || versioned.empty() || lines.empty()) {
        std::fprintf(stderr, "usage: test_win.exe --version V --versioned FILE --codepage-lines FILE\n");
        return 2;
    }
    checkInstanceGuard();
    checkWaitingGuard();
    checkFileVersion(version, versioned);
    checkCodePage(lines);
    checkKeepAlive();
    checkWavSound();
    std::printf("%s: %d failed\n", g_failures ? "FAILED" : "passed", g_failures);
    return g_failures ? 1 : 0;
}
