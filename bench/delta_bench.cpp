// Delta update benchmark: a 1 GiB pak of random bytes served by nginx on loopback, three changes
// (20 scattered 4 KiB edits; 1 KiB inserted at 30 % and 1 KiB removed at 70 %; a random new file),
// each patched from the old copy by the launcher's planner and builder, by zsync and by casync
// (seeded with the old copy): bytes fetched (index included), time and peak memory; then the time to
// publish the index against zsyncmake, casync make and a plain copy.
//
//   delta_bench [runs [CASE...]]            everything, or the named cases (edits, insdel, random),
//                                           median of runs (default 1)
//   delta_bench patch URL OLD SIZE CRC      one launcher patch (used by the benchmark itself)
//   delta_bench index FILE                  one index written beside FILE (same)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/crc32.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "content/delta/chunk_index.hpp"
#include "content/delta/engine_fetch.hpp"
#include "content/delta/index_fetch.hpp"
#include "content/delta/patch_build.hpp"
#include "content/delta/patch_plan.hpp"
#include "platform/disk.hpp"
#include "bench_nginx.hpp"

// Acts as both the harness and two of the programs it times: main starts its own binary again for
// the launcher's patch and index commands, so these are measured as child processes by run() just
// as the outside tools are. The files are built first, then indexed inside the store, and only
// then does nginx serve that store to the patching tools. The patch command reports its figures as
// one line of text, which main parses back. The process ids and the work folder are globals
// because the exit handler, which takes no arguments, has to reach them.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// Empty until mkdtemp has succeeded, and removeWork deletes nothing while it is empty.
fs::path workFolder;  // removed at exit, whatever ends the run
pid_t nginxPid = -1;  // stopped at exit too
pid_t childPid = -1;  // the tool being timed: stopped first, so it writes nothing more into the folder
void removeWork() {
    // A pid of -1 means there is nothing to stop. Waiting after the signal matters: the folder is
    // deleted next, and a process still running could write into it again.
    for (pid_t* pid : {&childPid, &nginxPid})
        if (*pid > 0 && ::kill(*pid, SIGTERM) == 0) ::waitpid(*pid, nullptr, 0);
    // The error_code form reports a failed removal without throwing; an exception leaving an exit
    // handler would terminate the process.
    std::error_code ec;
    if (!workFolder.empty()) fs::remove_all(workFolder, ec);
}

// 1,048,576, held as 64 bits so that products such as kSize * 7 do not overflow.
constexpr int64_t MiB = 1 << 20;
constexpr int64_t kSize = 1024 * MiB;

double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Ran {
    // Stays -1 when the program could not be started or was ended by a signal; must() treats both
    // as failure.
    int code = -1;
    double seconds = 0;
    // The largest single process counts, not the sum over the child and its children.
    long peakKiB = 0;  // the child's peak resident memory (with its own children)
    double cpu = 0;    // processor seconds, user and system, with its own children
    std::string out;
};

// Runs a program, its standard output into a file, and times it.
Ran run(const std::vector<std::string>& args, const fs::path& work) {
    // The pointers borrow the strings in args, which outlive the spawn. The closing null marks the
    // end of the list.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto outFile = work / "child.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both files are truncated at each start, so they hold the latest child's output only.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (work / "child.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Ran r;
    // Taken before the spawn, so process start-up is part of the measured time.
    double t = seconds();
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return r;
    posix_spawn_file_actions_destroy(&actions);
    // Published for the exit handler while the child runs, and cleared once wait4 has reaped it,
    // since the system may then give the number to another process.
    childPid = pid;
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    childPid = -1;
    r.seconds = seconds() - t;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakKiB = ru.ru_maxrss;
    r.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    std::ifstream in(outFile);
    r.out.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

// Reads child.err, so it has to be called before the next run() overwrites it. std::exit runs
// removeWork but destroys no locals of main, which is why nginx's pid is also kept in a global.
void must(const Ran& r, const char* what, const fs::path& work) {
    if (r.code == 0) return;
    std::ifstream err(work / "child.err");
    std::string text(std::istreambuf_iterator<char>(err), {});
    std::fprintf(stderr, "%s failed (%d): %s\n", what, r.code, text.c_str());
    std::exit(1);
}

// Random bytes (xorshift), the same for the same seed.
void writeRandom(const fs::path& file, int64_t size, uint64_t seed) {
    std::vector<uint64_t> block(MiB / 8);
    // A xorshift state of 0 would produce nothing but zeros; the + 1 keeps seed 0 usable. The old
    // file uses seed 1 and the random new file seed 2, so they are unrelated.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int64_t done = 0; done < size; done += MiB) {
        for (auto& b : block) x ^= x << 13, x ^= x >> 7, x ^= x << 17, b = x;
        // The last block is cut to what remains: a size of 2.5 MiB writes 1, 1 and 0.5 MiB.
        out.write(reinterpret_cast<const char*>(block.data()), std::min<int64_t>(MiB, size - done));
    }
}

// Copies from to to, changing bytes on the way: edit(offset, buffer) may rewrite the 1 MiB block.
void copyChanged(const fs::path& from, const fs::path& to, const std::function<void(int64_t, std::string&)>& change) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::string block(MiB, '\0');
    // A short final read sets the stream's failure state but still delivers bytes, hence the
    // gcount test. The offset counts in the source file, so it advances by 1 MiB even when a
    // change made the written block longer or shorter.
    for (int64_t at = 0; in.read(block.data(), MiB) || in.gcount() > 0; at += MiB) {
        block.resize(static_cast<size_t>(in.gcount()));
        change(at, block);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        // Back to full size for the next read, which writes straight into the buffer.
        block.resize(MiB);
    }
}

std::string fmt(const char* f, double v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}
// The share is of the whole pak: 10 MiB gives "10.00 MiB (0.977 %)".
std::string mib(int64_t bytes) { return fmt("%.2f MiB", double(bytes) / MiB) + fmt(" (%.3f %%)", 100.0 * double(bytes) / kSize); }

// The system's load average over the last minute (the benchmark shares its machine).
double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = -1;
    in >> one;
    return one;
}

// Takes a copy, so the caller's order is kept. The list must not be empty; with an even count the
// upper middle value is taken, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int patchCommand(char** argv) {
    std::string url = argv[2];
    fs::path old = argv[3];
    int64_t size = std::stoll(argv[4]);
    auto crc = static_cast<uint32_t>(std::stoul(argv[5]));
    // The planning time runs from here to t1 and includes fetching the index; the build time
    // starts at t1 and so includes setting up the transfer pool.
    double t0 = seconds();
    auto fetched = fetchChunkIndex(url + ".chunks", size, crc);
    if (!fetched.index) return std::fprintf(stderr, "%s\n", fetched.why.c_str()), 1;
    auto plan = planPatch(old, *fetched.index);
    if (!plan) return std::fprintf(stderr, "%s\n", plan.error().c_str()), 1;
    double t1 = seconds();
    // The ranges go through a client like an update run's, with as many transfers in flight.
    auto pool = makeTransferPool(kDefaultTransfersInFlight);
    if (!pool) return std::fprintf(stderr, "%s\n", pool.error().c_str()), 1;
    TransferRules rules;
    rules.clock = systemClock();
    rules.inFlight = kDefaultTransfersInFlight;
    auto target = patchTargetOf(old);
    if (!target) return std::fprintf(stderr, "%s\n", target.error().c_str()), 1;
    // The time from the build's start until its last range has arrived.
    double rangesDone = t1;
    auto ranges = engineRangeFetch(**pool, rules, url, {});
    // Wraps the real fetch to note when it returns; if the build asks more than once, the last
    // return counts.
    auto built = buildPatch(*plan, old, *target, [&](const std::vector<ByteRange>& wanted, const RangeSink& sink) {
        auto answer = ranges(wanted, sink);
        rangesDone = seconds();
        return answer;
    });
    if (!built || built->end != PatchEnd::Replaced) return std::fprintf(stderr, "patch failed\n"), 1;
    // The order and number of these six values must match the sscanf in main.
    std::printf("%lld %lld %lld %.3f %.3f %.3f\n", (long long)fetched.bytes, (long long)plan->fetchBytes,
                (long long)plan->fetchRanges, t1 - t0, seconds() - t1, rangesDone - t1);
    return 0;
}

int indexCommand(char** argv) {
    fs::path file = argv[2];
    auto index = indexFile(file);
    if (!index) return 1;
    return platform::replaceFile(chunkIndexName(file.string()), encodeChunkIndex(*index), 0644) ? 0 : 1;
}

struct Case {
    const char* what;
    // Serves as the command-line name, the folder in the store and the part of the URL.
    std::string name;
    std::function<void(int64_t, std::string&)> change;  // empty: a new random file
};

}  // namespace

int main(int argc, char** argv) {
    setLogSink([](const std::string&) {});
    if (argc == 6 && std::string(argv[1]) == "patch") return patchCommand(argv);
    if (argc == 3 && std::string(argv[1]) == "index") return indexCommand(argv);
    // The run count comes first, so case names need a number before them. Text that is not a
    // number, 0 and negative values count as one run.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    // The min keeps the range valid without arguments: both ends are then argv + 1, an empty set,
    // which selects every case.
    std::set<std::string> only(argv + std::min(argc, 2), argv + argc);
    std::string self = fs::canonical("/proc/self/exe").string();
    std::string pattern = (fs::temp_directory_path() / "delta-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path work = pattern;
    workFolder = work;
    std::atexit(removeWork);
    for (int sig : {SIGINT, SIGTERM}) std::signal(sig, [](int) { std::exit(130); });
    // mkdtemp creates the folder for its owner alone; this lets a server process under another
    // user enter it and read.
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    auto store = work / "store";
    fs::create_directories(store);
    auto old = work / "old.pak";
    writeRandom(old, kSize, 1);

    std::vector<Case> cases{
        {"20 scattered 4 KiB edits", "edits",
         [](int64_t at, std::string& block) {
             for (int i = 0; i < 20; ++i) {
                 // Edit 0 starts at 123,457 and edit 1 at 53,934,005, so the edits fall at
                 // differing places within their blocks.
                 int64_t where = kSize / 20 * i + 123457 * (i + 1);
                 // An edit is applied only if it lies wholly inside one 1 MiB block. The present
                 // offsets all do; the closest to a block's end starts 1,024,853 bytes in. Changed
                 // constants must keep this, or an edit is skipped. The XOR values run from 0x5a
                 // to 0x6d, never 0, so each byte really changes.
                 if (where >= at && where + 4096 <= at + int64_t(block.size()))
                     for (int k = 0; k < 4096; ++k) block[size_t(where - at + k)] ^= char(0x5a + i);
             }
         }},
        {"1 KiB inserted at 30 %, 1 KiB removed at 70 %", "insdel",
         [](int64_t at, std::string& block) {
             // Rounded down to a block start, then offset: block 307 plus 4321 and block 716 plus
             // 8765, so the removed 1024 bytes stay within one block. Insertion and removal cancel
             // out, keeping the length at kSize, which the patch command is given; the bytes
             // between them are shifted by 1024.
             int64_t insertAt = kSize * 3 / 10 / MiB * MiB + 4321, removeAt = kSize * 7 / 10 / MiB * MiB + 8765;
             if (insertAt >= at && insertAt < at + int64_t(block.size())) block.insert(size_t(insertAt - at), std::string(1024, 'i'));
             if (removeAt >= at && removeAt < at + int64_t(block.size())) block.erase(size_t(removeAt - at), 1024);
         }},
        {"random new file", "random", {}},
    };
    // The edits case stays even if not asked for, because the publishing part measures its file;
    // the patch loop skips it later.
    std::erase_if(cases, [&](const Case& c) { return !only.empty() && !only.contains(c.name) && c.name != "edits"; });
    for (auto& c : cases) {
        auto dir = store / c.name;
        fs::create_directories(dir);
        if (c.change) copyChanged(old, dir / "big.pak", c.change);
        else writeRandom(dir / "big.pak", kSize, 2);
    }

    // Publishing: each tool indexes the edited file; a plain copy of it for scale.
    auto edits = store / "edits/big.pak";
    // Keyed by tool name. The tables look the names up again, and a differing spelling would
    // create an empty list, which median cannot take.
    std::map<std::string, std::vector<double>> publish, publishCpu;
    for (int r = 0; r < runs; ++r) {
        auto a = run({self, "index", edits.string()}, work);
        must(a, "index", work);
        publish["launcher"].push_back(a.seconds);
        publishCpu["launcher"].push_back(a.cpu);
        // The relative address makes zsync look for big.pak beside the .zsync file.
        auto z = run({"zsyncmake", "-u", "big.pak", "-o", (store / "edits/big.pak.zsync").string(), edits.string()}, work);
        must(z, "zsyncmake", work);
        publish["zsyncmake"].push_back(z.seconds);
        publishCpu["zsyncmake"].push_back(z.cpu);
        // casync does not write chunks its store already holds, so later runs would be cheaper if
        // the store stayed.
        fs::remove_all(store / "edits/default.castr");
        auto c = run({"casync", "make", "--store=" + (store / "edits/default.castr").string(), (store / "edits/big.caibx").string(),
                      edits.string()},
                     work);
        must(c, "casync make", work);
        publish["casync make"].push_back(c.seconds);
        publishCpu["casync make"].push_back(c.cpu);
        auto p = run({"cp", edits.string(), (work / "copy.pak").string()}, work);
        publish["plain copy"].push_back(p.seconds);
        publishCpu["plain copy"].push_back(p.cpu);
        fs::remove(work / "copy.pak");
    }
    // The remaining cases need their indexes for patching too, but are not timed; edits got its
    // own above.
    for (auto& c : cases) {
        if (c.name == "edits") continue;
        auto file = store / c.name / "big.pak";
        must(run({self, "index", file.string()}, work), "index", work);
        must(run({"zsyncmake", "-u", "big.pak", "-o", (store / c.name / "big.pak.zsync").string(), file.string()}, work), "zsyncmake", work);
        must(run({"casync", "make", "--store=" + (store / c.name / "default.castr").string(), (store / c.name / "big.caibx").string(),
                  file.string()},
                 work),
             "casync make", work);
    }

    BenchNginx nginx(work, store, true);
    // Lets removeWork stop the server when the run ends through std::exit.
    nginxPid = nginx.pid;
    auto data = work / "data.pak";
    auto out = work / "out.pak";
    std::printf("| change | tool | fetched (index included) | time to patch | processor time | peak memory |\n|---|---|---|---|---|---|\n");
    std::string loads = fmt("%.2f", loadAverage());
    for (auto& c : cases) {
        if (!only.empty() && !only.contains(c.name)) continue;
        auto file = store / c.name / "big.pak";
        auto crc = *calcCRC32(file);
        std::map<std::string, std::vector<double>> times, cpu;
        std::map<std::string, int64_t> bytes;
        // Times keep each run for the median, bytes keep the last run's figure, and peak keeps the
        // highest.
        std::map<std::string, long> peak;
        std::string detail;
        for (int r = 0; r < runs; ++r) {
            // Each tool starts from a fresh old copy, written, cached and on disk before the clock
            // starts (as a player's installed file is): no tool waits for the setup's writes.
            auto fresh = [&] {
                // Removes the previous tool's result so that the next one cannot draw on it.
                fs::remove(out);
                // Needed before each tool, as the launcher's patch turns data.pak itself into the
                // new version.
                fs::copy_file(old, data, fs::copy_options::overwrite_existing);
                ::sync();
                nginx.served();
            };
            fresh();
            auto ours = run({self, "patch", nginx.url("/" + c.name + "/big.pak"), data.string(), std::to_string(kSize),
                             std::to_string(crc)},
                            work);
            must(ours, "launcher patch", work);
            // Checked after the child has ended, so it adds nothing to the time. The launcher is
            // checked in data.pak, the other two in out.pak.
            if (*calcCRC32(data) != crc) return std::fprintf(stderr, "launcher patch: wrong file\n"), 1;
            times["launcher"].push_back(ours.seconds);
            cpu["launcher"].push_back(ours.cpu);
            bytes["launcher"] = nginx.served().first;
            peak["launcher"] = std::max(peak["launcher"], ours.peakKiB);
            // Holds the last run only, so the planned row describes that run while the rows above
            // it show medians.
            detail = ours.out;

            fresh();
            auto z = run({"zsync", "-q", "-i", data.string(), "-o", out.string(), nginx.url("/" + c.name + "/big.pak.zsync")}, work);
            must(z, "zsync", work);
            if (*calcCRC32(out) != crc) return std::fprintf(stderr, "zsync: wrong file\n"), 1;
            times["zsync"].push_back(z.seconds);
            cpu["zsync"].push_back(z.cpu);
            bytes["zsync"] = nginx.served().first;
            peak["zsync"] = std::max(peak["zsync"], z.peakKiB);

            fresh();
            auto k = run({"casync", "extract", "--store=" + nginx.url("/" + c.name + "/default.castr"), "--seed=" + data.string(),
                          nginx.url("/" + c.name + "/big.caibx"), out.string()},
                         work);
            must(k, "casync extract", work);
            if (*calcCRC32(out) != crc) return std::fprintf(stderr, "casync: wrong file\n"), 1;
            times["casync"].push_back(k.seconds);
            cpu["casync"].push_back(k.cpu);
            bytes["casync"] = nginx.served().first;
            peak["casync"] = std::max(peak["casync"], k.peakKiB);
        }
        for (const char* tool : {"launcher", "zsync", "casync"})
            std::printf("| %s | %s | %s | %.2f s | %.2f s | %.1f MiB |\n", c.what, tool, mib(bytes[tool]).c_str(),
                        median(times[tool]), median(cpu[tool]), peak[tool] / 1024.0);
        long long indexBytes = 0, fetchBytes = 0, ranges = 0;
        double plan = 0, build = 0, rangesIn = 0;
        std::sscanf(detail.c_str(), "%lld %lld %lld %lf %lf %lf", &indexBytes, &fetchBytes, &ranges, &plan, &build, &rangesIn);
        // Plan and build together come to less than the launcher's patch time for that run, which
        // also covers process start and exit.
        std::printf("| %s | launcher, planned | %s: index %.2f MiB + %lld ranges of %.2f MiB | plan %.2f s, build %.2f s "
                    "(last range in at %.2f s) | | |\n",
                    c.what, mib(indexBytes + fetchBytes).c_str(), double(indexBytes) / MiB, ranges, double(fetchBytes) / MiB,
                    plan, build, rangesIn);
        std::fflush(stdout);
        loads += fmt(", %.2f", loadAverage());
    }
    std::printf("\n(load average over 1 minute at the start and after each change: %s)\n", loads.c_str());
    std::printf("\n| publishing the index of the 1 GiB file (median of %d) | time | processor time |\n|---|---|---|\n", runs);
    for (const char* tool : {"launcher", "zsyncmake", "casync make", "plain copy"})
        std::printf("| %s | %.2f s | %.2f s |\n", tool, median(publish[tool]), median(publishCpu[tool]));
    // On Linux the peak carries over from before the exec, when the child still has this process's
    // memory image.
    rusage self_usage{};
    getrusage(RUSAGE_SELF, &self_usage);
    std::printf("\n(the benchmark process itself peaked at %.1f MiB; a child's figure cannot be lower)\n",
                self_usage.ru_maxrss / 1024.0);
    // removeWork runs after main's locals are gone; with the pid left set it would signal a
    // process already reaped.
    nginxPid = -1;  // stopped by its own destructor now
    return 0;
}
