// Opening MP4 files whose item list holds very many atoms: a file with 200,000 items opens
// in well under a second (reading stays linear in the number of atoms), and a file of more
// atoms than any movie holds is refused before it fills the memory. Each file is made once
// in a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "tags/MediaFile.h"
#include "tags/mp4/MP4File.h"

namespace
{

using Bytes = std::vector<uint8_t>;

void PutBE32(Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// An atom of `type` around `payload`.
Bytes Atom(const char* type, const Bytes& payload)
{
    Bytes out;
    PutBE32(out, uint32_t(8 + payload.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// An M4A whose ilst holds `items` comment items, each with its data atom.
std::string MakeFile(uint32_t items)
{
    static std::vector<std::string> made;
    char name[] = "/tmp/korvane-mp4bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        return {};
    Bytes data = {0, 0, 0, 1, 0, 0, 0, 0, 'x'};
    const Bytes item = Atom("\xA9" "cmt", Atom("data", data));
    Bytes ilst;
    ilst.reserve(item.size() * items);
    for (uint32_t i = 0; i < items; ++i)
        ilst.insert(ilst.end(), item.begin(), item.end());
    Bytes hdlr = {0, 0, 0, 0, 0, 0, 0, 0, 'm', 'd', 'i', 'r', 'a', 'p', 'p', 'l', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes metaPayload = {0, 0, 0, 0};
    Bytes h = Atom("hdlr", hdlr), l = Atom("ilst", ilst);
    metaPayload.insert(metaPayload.end(), h.begin(), h.end());
    metaPayload.insert(metaPayload.end(), l.begin(), l.end());
    Bytes file = Atom("ftyp", {'M', '4', 'A', ' ', 0, 0, 2, 0, 'M', '4', 'A', ' '});
    Bytes moov = Atom("moov", Atom("udta", Atom("meta", metaPayload)));
    file.insert(file.end(), moov.begin(), moov.end());
    const bool ok = write(fd, file.data(), file.size()) == ssize_t(file.size());
    close(fd);
    std::string path = std::string(name);
    if (!ok) {
        unlink(name);
        return {};
    }
    // Named as an M4A so that the handle treats it as one; removed when the program ends.
    std::string m4a = path + ".m4a";
    rename(name, m4a.c_str());
    made.push_back(m4a);
    static struct Cleanup {
        ~Cleanup()
        {
            for (const std::string& p : made)
                unlink(p.c_str());
        }
    } cleanup;
    return m4a;
}

void BM_OpenManyItems(benchmark::State& state)
{
    MediaFileUtilitiesInitialize();
    const std::string path = MakeFile(uint32_t(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("the file could not be made");
        return;
    }
    OSStatus last = 0;
    for (auto _ : state) {
        MediaFileRef ref = nullptr;
        last = MediaFileOpen(path.c_str(), &ref);
        if (!last)
            MediaFileClose(ref);
    }
    state.counters["status"] = double(last);
    state.counters["atoms"] = double(state.range(0)) * 2 + 5;
}

} // namespace

// 200,000 items open; 1,100,000 items (more atoms than the reader takes, 500,000) are refused.
BENCHMARK(BM_OpenManyItems)->Arg(1000)->Arg(200000)->Arg(1100000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
