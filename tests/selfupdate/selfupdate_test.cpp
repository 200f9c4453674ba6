/*
 * Runs CheckAppUpdate against real files in a temporary folder and a loopback HTTP server, then
 * checks the returned number, the names left in the folder, the log lines and the requests
 * received. An update asks for the latest version, fetches that version's executable, checks its
 * signature against the running one, and swaps the files by name. The answers seen here are 0 for
 * switched off, 1 for updated, 2 for failed and 3 for already current. Most tests share one
 * server, whose state each new Fixture resets, so the expected answers must be set after the
 * Fixture is built.
 */
#include "launch/exec.hpp"
#include "selfupdate/selfupdate.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "base/log.hpp"
#include "content_server.hpp"
#include "support/code_signing.hpp"
#include "support/held_answer.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Program bytes before signing: the Fixture signs them by default, while the signature matrix also
// installs them bare as an unsigned running program.
const std::string kOldProgram = "launcher 1.0.0 program bytes";

// The handlers run on server threads, so they touch these fields under the mutex. A test sets the
// answers before it calls check() and reads the records after the call has returned.
struct UpdateServer : LoopbackServer {
    std::mutex lock;
    int latestStatus = 200;
    std::string latest = "2.0.0\n";
    std::map<std::string, std::string> executables;  // version name -> bytes
    std::vector<std::string> targets;                // every request, path and query as sent
    std::string lastTime;                            // the decoded "t" of the last request
    int active = 0, mostActive = 0;
    int handlerDelayMs = 0;

    UpdateServer() {
        server.Get("/updates/latest", [this](const httplib::Request& req, httplib::Response& res) {
            // Busy must be built before the lock is taken. Its constructor and destructor both
            // lock the same non-recursive mutex, and locals are destroyed in reverse order, so the
            // guard has released it by the time ~Busy runs. Swapping these two lines would
            // deadlock.
            Busy busy(*this, req);
            std::lock_guard l(lock);
            res.status = latestStatus;
            res.set_content(latest, "text/plain");
        });
        // The group may match nothing: a request for "/updates/.exe" looks up the empty name,
        // which is absent from the map unless a test adds it, and so answers 404.
        server.Get(R"(/updates/(.*)\.exe)", [this](const httplib::Request& req, httplib::Response& res) {
            Busy busy(*this, req);
            std::lock_guard l(lock);
            auto it = executables.find(req.matches[1].str());
            if (it == executables.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
        // The routes are registered first, so no request can arrive before its handler exists.
        start();
    }
    // Runs at the start of each Fixture, because the server outlives the tests and would otherwise
    // carry over answers, recorded targets and the delay of the one before.
    void reset() {
        std::lock_guard l(lock);
        latestStatus = 200;
        latest = "2.0.0\n";
        executables.clear();
        targets.clear();
        lastTime.clear();
        active = mostActive = handlerDelayMs = 0;
    }
    // Counts requests served at the same moment.
    struct Busy {
        UpdateServer& s;
        Busy(UpdateServer& server, const httplib::Request& req) : s(server) {
            {
                // This scope ends before the sleep below. Holding the mutex while sleeping would
                // make requests queue here, and mostActive could not rise above 1 even if two were
                // in flight.
                std::lock_guard l(s.lock);
                s.targets.push_back(req.target);
                s.lastTime = req.get_param_value("t");
                // The counter is raised before the comparison, so a request that runs alone
                // already gives a peak of 1.
                s.mostActive = std::max(s.mostActive, ++s.active);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(s.handlerDelayMs));
        }
        ~Busy() {
            std::lock_guard l(s.lock);
            --s.active;
        }
    };
};

// One server for the whole program: stopping one waits for the client's idle connection to close.
UpdateServer& sharedServer() {
    // A function-local static is built on first use and destroyed at program exit, so the server
    // starts once, when the first Fixture asks for it.
    static UpdateServer server;
    return server;
}

// One launcher installation in its own temporary folder: the executable, the app configured as
// version 1.0.0, and a captured log. The log sink is process-wide, so two Fixtures should not
// overlap in time.
struct Fixture {
    TempDir dir;
    UpdateServer& server = sharedServer();
    std::unique_ptr<App> app;
    SelfUpdateSetup setup;
    std::mutex logLock;
    std::vector<std::string> log;
    LogSink previousSink;

    fs::path exe() const { return dir / "launcher"; }
    fs::path fresh() const { return dir / ".launcher.new"; }
    fs::path old() const { return dir / ".launcher.old"; }

    // Tests that need a different running program pass its bytes; the default is signed by the
    // publisher whose signature the update accepts.
    explicit Fixture(const std::string& runningBytes = signedBytes(kOldProgram, testCertificates().publisher)) {
        server.reset();
        previousSink = setLogSink([this](const std::string& line) {
            std::lock_guard l(logLock);
            // Drops 20 leading characters and the last one: a line of 26 characters keeps 26 - 21
            // = 5. A line shorter than 20 characters would make substr throw.
            log.push_back(line.substr(20, line.size() - 21));  // without time stamp and line break
        });
        app = buildApp(exe(), {});
        app->config.EnableAppUpdate = true;
        app->config.AppVersion = "1.0.0";
        app->config.AppUpdateURL = server.url("/updates/");
        writeText(exe(), runningBytes);
        // The signature matrix checks that an updated executable still has this mode, since a
        // launcher without its execute bits could not be started again.
        fs::permissions(exe(), fs::perms(0755));
        // Trust is limited to the test CA bundle, and the stop command is the platform's own.
        // Tests that want the stop to succeed replace stopService with "true".
        setup = SelfUpdateSetup{exe(), platform::SignatureTrust{testCertificates().caBundle},
                                platform::stopServiceCommand(kProtectionService)};
    }
    // The sink captures this Fixture, so it has to be replaced before log and logLock are
    // destroyed. The destructor body runs ahead of member destruction, which gives that order.
    ~Fixture() { setLogSink(previousSink); }

    int64_t check() { return CheckAppUpdate(*app, setup); }
    bool logged(const std::string& start) {
        // Locked because lines can be appended from another thread, as in the tests that run the
        // update on their own threads.
        std::lock_guard l(logLock);
        // rfind with position 0 can only match at the very start, so this is a prefix test that
        // does not search the rest of the line.
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }
    std::string logText() {
        std::lock_guard l(logLock);
        std::string all;
        for (const auto& line : log) all += line + "\n";
        return all;
    }
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path))
            if (entry.path().filename() != "data") names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order; sorting lets tests compare against a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST(SelfUpdate, VersionRequestAnswers) {
    struct Case {
        const char* name;
        bool enabled;
        std::string appVersion;
        int latestStatus;
        std::string latest;
        int64_t want;
        std::vector<std::string> paths;  // requested, without query
        std::string printed;
    };
    // A version differing in any way from the configured one counts as new, even by letter case
    // alone. An answer of only white space trims to an empty name, so "/updates/.exe" is
    // requested, gets 404 and the result is 2. With a 404 on the version request itself, no
    // executable is asked for.
    const Case cases[] = {
        {"switched off", false, "1.0.0", 200, "2.0.0", 0, {}, ""},
        {"same version and a line break", true, "1.0.0", 200, "1.0.0\r\n", 3, {"/updates/latest"}, ""},
        {"same version in Unicode spaces", true, "1.0.0", 200, "\u3000 1.0.0\u2028\xc2\x85", 3, {"/updates/latest"}, ""},
        {"other letter case", true, "1.0.0-rc", 200, "1.0.0-RC", 2, {"/updates/latest", "/updates/1.0.0-RC.exe"}, ""},
        {"empty answer", true, "1.0.0", 200, " \n", 2, {"/updates/latest", "/updates/.exe"}, ""},
        {"latest missing", true, "1.0.0", 404, "not found", 2, {"/updates/latest"}, "状态码不正确 404\n"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.app->config.EnableAppUpdate = c.enabled;
        f.app->config.AppVersion = c.appVersion;
        f.server.latestStatus = c.latestStatus;
        f.server.latest = c.latest;
        testing::internal::CaptureStdout();
        int64_t got = f.check();
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_EQ(printed, c.printed) << c.name;
        std::vector<std::string> paths;
        for (const auto& target : f.server.targets) {
            auto query = target.find("?t=");
            EXPECT_NE(query, std::string::npos) << target;
            EXPECT_EQ(target.find_first_of(" +"), std::string::npos) << target;  // the time value travels escaped
            // The query is cut off because its time value changes with every request; the
            // remaining path is what the table lists.
            paths.push_back(target.substr(0, query));
        }
        EXPECT_EQ(paths, c.paths) << c.name;
        // Whatever the answer, no downloaded or moved-aside file may stay behind.
        EXPECT_EQ(f.folder(), std::vector<std::string>{"launcher"}) << c.name;
        EXPECT_TRUE(f.logged("start check appupdate")) << c.name;
        if (c.want == 3) {
            EXPECT_TRUE(f.logged("already got latest version: 1.0.0")) << f.logText();
        }
        // Two expected paths mean that the version differed and the executable was requested, so
        // the failed download must be logged with its address.
        if (c.paths.size() == 2) {
            EXPECT_TRUE(f.logged("update app http://127.0.0.1:")) << f.logText();
        }
    }
}

TEST(SelfUpdate, TimeValueAndOperation) {
    Fixture f;
    f.server.latest = "1.0.0";
    EXPECT_EQ(f.check(), 3);
    // The server has already decoded the value. It must hold a date and time with nine fraction
    // digits, a numeric offset, a zone name and a second reading with nine digits, so its tail
    // looks like "+0000 UTC m=+0.012345678".
    EXPECT_TRUE(std::regex_match(f.server.lastTime, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{9} [+-]\d{4} \S+ m=\+\d+\.\d{9})")))
        << f.server.lastTime;
    EXPECT_TRUE(f.logged("查看解析的Url " + f.server.url("/updates/latest"))) << f.logText();

    // The page's operation; switched off it asks nothing.
    f.app->config.EnableAppUpdate = false;
    auto table = buildOperationTable(*f.app);
    auto answer = callOperation(table, "CheckAppUpdate", json::array());
    ASSERT_TRUE(answer);
    EXPECT_EQ(dumpJson(answer->value), "0");
    // Still the single request from the check above: the switched-off operation added none.
    EXPECT_EQ(f.server.targets.size(), 1u);

    f.app->config.EnableAppUpdate = true;
    f.app->config.AppUpdateURL = "not an address/";
    EXPECT_EQ(f.check(), 2);
    EXPECT_TRUE(f.logged("url解析失败")) << f.logText();
}

// Runs each pairing of running and offered program through a full update. Both sides count: a good
// download is refused when the running program is itself unsigned or signed with an unsuitable
// certificate.
TEST(SelfUpdate, SignatureMatrix) {
    const auto& certs = testCertificates();
    const std::string newProgram = "launcher 2.0.0 program bytes, somewhat longer than the old ones";
    std::string good = signedBytes(newProgram, certs.publisher);
    std::string changed = good;
    // Flips one bit and leaves the length alone, so the refusal comes from the content and not
    // from a size mismatch.
    changed[5] ^= 1;
    struct Case {
        const char* name;
        std::string running;
        std::string offered;
        int64_t want;
    };
    const Case cases[] = {
        {"same signer", signedBytes(kOldProgram, certs.publisher), good, 1},
        {"unsigned", signedBytes(kOldProgram, certs.publisher), newProgram, 2},
        {"another subject", signedBytes(kOldProgram, certs.publisher), signedBytes(newProgram, certs.otherPublisher), 2},
        {"untrusted CA", signedBytes(kOldProgram, certs.publisher), signedBytes(newProgram, certs.untrusted), 2},
        {"not for code signing", signedBytes(kOldProgram, certs.publisher), signedBytes(newProgram, certs.serverOnly), 2},
        {"a byte changed", signedBytes(kOldProgram, certs.publisher), changed, 2},
        {"truncated", signedBytes(kOldProgram, certs.publisher), good.substr(0, good.size() / 2), 2},
        {"running one unsigned", kOldProgram, good, 2},
        {"running one signed for servers", signedBytes(kOldProgram, certs.serverOnly), good, 2},
        // The whole chain must be meant for code signing, not only the signer.
        {"via a code-signing intermediate", signedBytes(kOldProgram, certs.publisher),
         signedBytes(newProgram, certs.viaCodeSigningIntermediate), 1},
        {"via an unrestricted intermediate", signedBytes(kOldProgram, certs.publisher),
         signedBytes(newProgram, certs.viaUnrestrictedIntermediate), 1},
        {"via an intermediate for TLS servers only", signedBytes(kOldProgram, certs.publisher),
         signedBytes(newProgram, certs.viaServerIntermediate), 2},
        {"running one via an intermediate for TLS servers only", signedBytes(kOldProgram, certs.viaServerIntermediate),
         good, 2},
    };
    for (const auto& c : cases) {
        Fixture f(c.running);
        f.server.executables["2.0.0"] = c.offered;
        EXPECT_EQ(f.check(), c.want) << c.name << "\n" << f.logText();
        EXPECT_EQ(f.folder(), std::vector<std::string>{"launcher"}) << c.name;  // no ".new", no ".old"
        // Expected for the refused cases too, which shows that they fail after the download has
        // completed and not because of it.
        EXPECT_TRUE(f.logged("download over, ready to create lonization process")) << c.name;
        if (c.want == 1) {
            EXPECT_EQ(readText(f.exe()), c.offered) << c.name;
            EXPECT_EQ(fs::status(f.exe()).permissions(), fs::perms(0755));
            // The protection service is not installed here: its stop fails, is logged, and changes nothing.
            EXPECT_TRUE(f.logged("run cmd: systemctl [stop --no-ask-password --no-block NorvaneProtect]")) << f.logText();
            EXPECT_TRUE(f.logged("for promise gameprocess already close:")) << f.logText();
            EXPECT_TRUE(f.logged("stop norvane protect service ")) << f.logText();
        } else {
            // A refusal must leave the running executable byte for byte as it was, and must come
            // before the stop command, which is why no "run cmd:" line may appear.
            EXPECT_EQ(readText(f.exe()), c.running) << c.name;
            EXPECT_TRUE(f.logged("update app ")) << c.name << "\n" << f.logText();
            EXPECT_FALSE(f.logged("run cmd:")) << c.name;
        }
    }
}

TEST(SelfUpdate, LeftoverOldIsRemovedBeforeTheExecutableMovesAside) {
    const auto& certs = testCertificates();
    // A file left by an earlier update, and a folder in its place, which the executable could not
    // be renamed over unless it is removed first.
    for (bool asFolder : {false, true}) {
        Fixture f;
        // The command "true" exits with success, so the log line for a failed stop must be absent
        // at the end.
        f.setup.stopService = {"true", {}};
        if (asFolder)
            fs::create_directory(f.old());
        else
            writeText(f.old(), "the launcher before the last one");
        f.server.executables["2.0.0"] = signedBytes("launcher 2.0.0", certs.publisher);
        // The configured AppVersion remains 1.0.0 after this update, so the next check still sees
        // 3.0.0 as new.
        EXPECT_EQ(f.check(), 1) << f.logText();
        // A second update in the same process, under the same name.
        f.server.latest = "3.0.0";
        f.server.executables["3.0.0"] = signedBytes("launcher 3.0.0", certs.publisher);
        EXPECT_EQ(f.check(), 1) << f.logText();
        EXPECT_EQ(platform::unsignedBytes(readText(f.exe())), "launcher 3.0.0");
        EXPECT_EQ(f.folder(), std::vector<std::string>{"launcher"});
        EXPECT_FALSE(f.logged("for promise gameprocess already close:"));
    }
}

TEST(SelfUpdate, MovingTheExecutableAsideFails) {
    // A folder with content under the ".old" name can neither be removed nor take the executable's
    // second name.
    Fixture f;
    std::string running = readText(f.exe());
    fs::create_directory(f.old());
    // One entry inside is enough: a plain remove refuses a directory that is not empty, whereas
    // the empty one in the test above can be cleared.
    writeText(f.old() / "keep", "x");
    f.server.executables["2.0.0"] = signedBytes("launcher 2.0.0", testCertificates().publisher);
    EXPECT_EQ(f.check(), 2);
    EXPECT_EQ(readText(f.exe()), running);
    // Only the blocking folder remains beside the executable, so the downloaded ".launcher.new"
    // was cleaned up after the failure.
    EXPECT_EQ(f.folder(), (std::vector<std::string>{".launcher.old", "launcher"}));
    EXPECT_TRUE(f.logged("update app link ")) << f.logText();
    EXPECT_FALSE(f.logged("run cmd:"));
}

TEST(SelfUpdate, NewFileTakingTheNameFailsAndTheExecutableStays) {
    // The ".new" name is covered by a bind mount, so it can be written and read but not renamed
    // (EBUSY). The mount lives in a private mount namespace of one thread, which runs the update.
    Fixture f;
    std::string running = readText(f.exe());
    // A bind mount needs an existing target, so both files are created first. While it is in
    // place, bytes written to ".launcher.new" land in "mounted".
    writeText(f.fresh(), "");
    writeText(f.dir / "mounted", "");
    f.server.executables["2.0.0"] = signedBytes("launcher 2.0.0", testCertificates().publisher);
    std::string skipped;
    // Starts at a value that check() is not expected to return, so a thread that gave up early
    // cannot look like a result.
    int64_t answer = -1;
    std::thread isolated([&] {
        // unshare moves only the calling thread into a new mount namespace. Making "/" private
        // recursively then keeps the bind mount from spreading back to the rest of the system, and
        // the mount disappears with the namespace once the thread ends.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount((f.dir / "mounted").c_str(), f.fresh().c_str(), nullptr, MS_BIND, nullptr) != 0) {
            // The reason is carried out in a string because GTEST_SKIP returns from the function
            // it stands in, which here would be the lambda and not the test.
            skipped = std::string("no private bind mount here: ") + std::strerror(errno);
            return;
        }
        answer = f.check();
    });
    // Both skipped and answer are written by the thread, so they may be read only after the join.
    isolated.join();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(readText(f.exe()), running);
    // The second name given to the executable before the failed rename has been taken away again.
    EXPECT_FALSE(fs::exists(f.old()));
    // Read through the mount's source, since outside the thread's namespace ".launcher.new" is not
    // covered.
    EXPECT_EQ(platform::unsignedBytes(readText(f.dir / "mounted")), "launcher 2.0.0");  // it was written and checked
    EXPECT_TRUE(f.logged("update app rename " + f.fresh().string() + " " + f.exe().string())) << f.logText();
    EXPECT_FALSE(f.logged("run cmd:"));
}

TEST(SelfUpdate, TheExecutableNameIsNeverEmpty) {
    // Every change of the folder's names during an update, replayed in order: after each one the
    // executable's name must still be there, so a kill at any moment leaves a launcher.
    Fixture f;
    f.setup.stopService = {"true", {}};
    writeText(f.old(), "left by the update before");
    f.server.executables["2.0.0"] = signedBytes("launcher 2.0.0", testCertificates().publisher);
    // The watch starts after the setup files are written and before the update, so only the
    // update's own changes are queued. Non-blocking mode makes read fail once the queue is empty,
    // which ends the loop below instead of hanging it.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, f.dir.path.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO), 0);
    ASSERT_EQ(f.check(), 1) << f.logText();
    // The folder's names as they stand when the watch starts; the events are replayed onto this
    // set.
    std::set<std::string> names{"launcher", ".launcher.old"};
    std::vector<std::string> steps;
    // The kernel packs variable-length records into the buffer, which is read in place as
    // inotify_event and therefore needs that type's alignment.
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            // Each record is a fixed header followed by len bytes of name with padding, so the
            // step to the next one differs. e still points at the current record after this.
            at += sizeof(inotify_event) + e->len;
            std::string name = e->len ? e->name : "";
            // The app's own "data" folder plays no part in the swap, and an event without a name
            // does not concern an entry of the folder.
            if (name == "data" || name.empty()) continue;
            // A rename within the folder arrives as two events, the old name leaving and the new
            // one appearing, so it is counted as one removal and one insertion.
            bool gone = e->mask & (IN_DELETE | IN_MOVED_FROM);
            if (gone)
                names.erase(name);
            else
                names.insert(name);
            steps.push_back((gone ? "-" : "+") + name);
            EXPECT_TRUE(names.count("launcher")) << "after " << testing::PrintToString(steps);
        }
    }
    close(watch);
    // The download appears, the leftover goes, and the executable gains ".launcher.old" as a
    // second name while keeping its own. The new file is then renamed over "launcher", and the
    // second name is dropped. There is no "-launcher" step: moving the executable away first would
    // add one and leave a gap without a launcher.
    EXPECT_EQ(steps, (std::vector<std::string>{"+.launcher.new", "-.launcher.old", "+.launcher.old", "-.launcher.new",
                                               "+launcher", "-.launcher.old"}));
    EXPECT_EQ(platform::unsignedBytes(readText(f.exe())), "launcher 2.0.0");
}

TEST(SelfUpdate, OversizedAnswersFail) {
    // The version answer may be 64 KiB; white space pads a current version to exactly that.
    struct Case {
        const char* name;
        size_t size;
        int64_t want;
    };
    const Case cases[] = {{"version answer of 64 KiB", kMaxVersionAnswerBytes, 3},
                          {"one byte more", kMaxVersionAnswerBytes + 1, 2}};
    for (const auto& c : cases) {
        Fixture f;
        // "1.0.0" takes 5 bytes, so size - 5 spaces fill the answer exactly: 65531 of them for 64
        // KiB. At the limit the padding is trimmed and the version matches; one byte more fails
        // even though the trimmed text would be the same.
        f.server.latest = "1.0.0" + std::string(c.size - 5, ' ');
        EXPECT_EQ(f.check(), c.want) << c.name << "\n" << f.logText();
    }

    // An executable announced longer than any the signature check accepts is not even read.
    LoopbackServer big;
    big.server.Get("/u/latest", [](const httplib::Request&, httplib::Response& res) { res.set_content("2.0.0", "text/plain"); });
    big.server.Get("/u/2.0.0.exe", [](const httplib::Request&, httplib::Response& res) {
        // Announces one byte more than the limit without holding that much in memory. The provider
        // sends a single 64 KiB piece at offset 0 and then returns false, which aborts the
        // response, so the expected log text shows that the announced length decided the failure.
        res.set_content_provider(static_cast<size_t>(platform::kMaxSignedFileBytes + 1), "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;
                                     std::string piece(64 * 1024, 'x');
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
    big.start();
    Fixture f;
    f.app->config.AppUpdateURL = big.url("/u/");
    EXPECT_EQ(f.check(), 2);
    EXPECT_TRUE(f.logged("update app " + big.url("/u/2.0.0.exe"))) << f.logText();
    EXPECT_NE(f.logText().find("answer larger than " + std::to_string(platform::kMaxSignedFileBytes) + " bytes"),
              std::string::npos)
        << f.logText();
    EXPECT_EQ(f.folder(), std::vector<std::string>{"launcher"});
}

TEST(SelfUpdate, HeldAnswersFailAfterTheStallLimit) {
    TempDir store;
    // This test uses the content server, which can inject stalls, so the files are laid out on
    // disk under the same paths the update requests.
    writeText(store / "updates" / "latest", "2.0.0");
    writeText(store / "updates" / "2.0.0.exe", signedBytes("launcher 2.0.0", testCertificates().publisher));
    auto server = startContentServer(store.path);
    struct Case {
        const char* path;
        int64_t stallAfter;  // body bytes sent before nothing more comes
        const char* logged;
    } cases[] = {
        {"/updates/latest", 0, "check appupdate"},
        {"/updates/2.0.0.exe", 100, "update app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Fixture f;
        ManualClock manual;
        // Time is moved by hand, so the 10000 ms limit in the expected log line passes without a
        // real wait of that length.
        f.app->clock = manual.clock();
        f.app->config.AppUpdateURL = serverUrl(*server, "/updates/");
        // The server is shared by both cases. Without this, the stall on the version request would
        // still apply in the second case, and the executable would not be reached.
        clearFaults(*server);
        // The stall of 60000 ms is far longer than the 10000 ms limit, so the client has to give
        // up while the server is still holding the answer.
        addFault(*server, Fault{.path = c.path, .stallAfter = c.stallAfter, .stallMs = 60000});
        auto call = callAcrossTheStallLimit(manual, [&] { return f.check(); });
        EXPECT_TRUE(call.waitedForTheClock);
        EXPECT_EQ(call.answer, std::optional<int64_t>(2));
        EXPECT_TRUE(f.logged(c.logged)) << f.logText();
        EXPECT_NE(f.logText().find("no byte moved for 10000 ms"), std::string::npos) << f.logText();
        EXPECT_EQ(f.folder(), std::vector<std::string>{"launcher"});
    }
}

TEST(SelfUpdate, OneAtATime) {
    Fixture f;
    f.setup.stopService = {"true", {}};
    f.server.executables["2.0.0"] = signedBytes("launcher 2.0.0", testCertificates().publisher);
    // Keeps each request open long enough for two unserialised calls to overlap, which would raise
    // mostActive to 2.
    f.server.handlerDelayMs = 50;
    int64_t answers[2] = {-1, -1};
    std::thread a([&] { answers[0] = f.check(); });
    std::thread b([&] { answers[1] = f.check(); });
    a.join();
    b.join();
    // Both calls report an update: the configured version stays 1.0.0, so the second one downloads
    // and installs 2.0.0 again.
    EXPECT_EQ(answers[0], 1);
    EXPECT_EQ(answers[1], 1);
    // Two calls, each asking for the version and then for the executable.
    EXPECT_EQ(f.server.targets.size(), 4u);
    EXPECT_EQ(f.server.mostActive, 1);  // the second call's requests waited for the first call
    EXPECT_EQ(f.folder(), std::vector<std::string>{"launcher"});
}

TEST(SelfUpdate, TrimsUnicodeWhiteSpace) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\xc2\xa0v1\xe3\x80\x80", "v1"},               // no-break space, ideographic space
        {"\xe2\x80\xa9 v 1 \xe2\x80\x8a", "v 1"},       // paragraph separator, hair space; inner kept
        {"\xe2\x80\x8bv1", "\xe2\x80\x8bv1"},           // zero-width space is not white space
        {"\xff v1 \xc2", "\xff v1 \xc2"},               // malformed bytes stop the trimming
        {" \xe5\x85\x83 ", "\xe5\x85\x83"},
    };
    // White space is trimmed from the two ends only, and by whole characters. In the malformed
    // case the first and last bytes belong to no valid character, so trimming stops there and the
    // spaces behind them remain.
    for (const auto& [in, want] : cases) EXPECT_EQ(trimUnicodeSpace(in), want) << in;
}
