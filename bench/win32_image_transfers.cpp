// quorvel-bench-win32: the Windows backend's side of the image transfers, run under wine against
// the simulated module on COM3 (a pseudo-terminal) with a finger on the sensor.
//   quorvel-bench-win32            unpaced: five transfers at 115,200 baud
//   quorvel-bench-win32 BAUD       the module paced at BAUD: three transfers at that rate
// Prints "key value" lines for quorvel-bench to read (each transfer's time as wall_N); exits 1
// when a transfer fails.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "commands/bulk_transfers.h"
#include "commands/module_commands.h"
#include "link/module_port.h"

namespace {

enum { PORT = 3, UNPACED_TRANSFERS = 5, PACED_TRANSFERS = 3 };

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
    return static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

// User and kernel time of this thread, in seconds.
double ThreadCpuSeconds() {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return static_cast<double>(k.QuadPart + u.QuadPart) * 1e-7;
}

int Fail(const char* what) {
    std::fprintf(stderr, "quorvel-bench-win32: %s\n", what);
    CloseModulePort();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int pacedBaud = argc > 1 ? std::atoi(argv[1]) : 0;
    int transfers = pacedBaud > 0 ? PACED_TRANSFERS : UNPACED_TRANSFERS;
    if (!OpenModulePort(PORT, pacedBaud > 0 ? pacedBaud : 115200))
        return Fail("COM3 did not open");
    if (CaptureImage() != 0)
        return Fail("CaptureImage failed");
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double wall = 0;
    double cpu = 0;
    for (int i = 0; i < transfers; ++i) {
        double cpuBefore = ThreadCpuSeconds();
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        CommandStatus status = ReadImage();
        QueryPerformanceCounter(&end);
        cpu += ThreadCpuSeconds() - cpuBefore;
        double seconds = Seconds(start, end, frequency);
        wall += seconds;
        if (status != 0 || imagePixelCount.load() != IMAGE_PIXELS)
            return Fail("ReadImage failed");
        std::printf("wall_%d %.6f\n", i, seconds);
    }
    CloseModulePort();
    std::printf("baud %d\ntransfers %d\nwall_seconds %.6f\ncpu_seconds %.6f\n", pacedBaud,
                transfers, wall, cpu);
    return 0;
}
