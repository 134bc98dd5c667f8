// Stand-in for the application library PK_V21, for building and testing the launcher.
// Its behaviour comes from the environment:
//   PK_V21_STAND_IN_RECORD   a file to which every call appends one line: its arguments, argv[0]
//                            first, separated by tabs, every byte outside printable ASCII and
//                            every '%' written as %XX. The lines already there count the calls.
//   PK_V21_STAND_IN_RESULTS  the results of the first, second, ... call, separated by commas
//                            (default "0"); calls beyond the list return 0.
// A restart request (1024) is only made with a record file, so restarts always come to an end.
#include "launcher/application_initializer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string escaped(const char* argument)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = argument; *p; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte > 0x20 && byte < 0x7F && byte != '%') {
            out += static_cast<char>(byte);
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

int callsRecorded(const std::string& record)
{
    std::ifstream in(record);
    int lines = 0;
    std::string line;
    while (std::getline(in, line))
        ++lines;
    return lines;
}

int resultOfCall(int call)
{
    const char* results = std::getenv("PK_V21_STAND_IN_RESULTS");
    std::istringstream list(results ? results : "0");
    std::string item;
    for (int i = 0; std::getline(list, item, ','); ++i)
        if (i == call)
            return std::atoi(item.c_str());
    return 0;
}

}  // namespace

int ApplicationInitializer::init(int argc, char** const argv)
{
    const char* record = std::getenv("PK_V21_STAND_IN_RECORD");
    const int call = record && *record ? callsRecorded(record) : 0;
    int result = resultOfCall(call);
    if (record && *record) {
        std::ofstream out(record, std::ios::app);
        for (int i = 0; i < argc; ++i)
            out << (i ? "\t" : "") << escaped(argv[i]);
        out << (argv[argc] == nullptr ? "" : "\t<no null entry>") << '\n';
    } else if (result == 1024) {
        std::fputs("PK_V21 stand-in: no restart without PK_V21_STAND_IN_RECORD\n", stderr);
        result = 0;
    }
    return result;
}
