// The literal pass of the tests as a program: reads ./test and prints its
// trace one formatted line at a time. The benchmark times it against
// diskcompact.

#include "disk_layout.hpp"
#include "literal_pass.hpp"

#include <cstdio>
#include <cstring>

namespace diskcompact {

int runProgram() {
    const InputText input = readInputFile("test");
    if (failed(input.failure)) {
        return reportFailure("literal_trace", input.failure);
    }
    DiskLayout layout = layOutDisk(parseDiskMap(input.text));
    LinePrinter printer{nullptr, stdout, {}};
    printLine(printer, layout.blocks);
    compactLiterally(layout.blocks, layout.freeSpaces, layout.fileCount, printer);
    if (std::fflush(stdout) != 0) {
        std::perror("literal_trace: write error");
        return 1;
    }
    return 0;
}

}  // namespace diskcompact

int main() { return diskcompact::runProgram(); }
