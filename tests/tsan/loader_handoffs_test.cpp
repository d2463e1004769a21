// The loader's hand-offs between threads, each forced into the order that a
// busy machine gives only by chance (LoaderHooks hold a thread at the
// hand-off), under ThreadSanitizer in its build and AddressSanitizer in the
// others:
// - a request made between the loader's look for work and its sleep;
// - a close while a load finds its file, and while it opens it;
// - a panel reading what plays while the audio side replaces it;
// - a load that joins another's read under way.
// A wait for an event that a fault would lose is bounded (kNever), so that
// the fault fails an assertion instead of hanging the run; no assertion
// depends on how fast anything runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/players/file_loader.h"
#include "platform/classlib/cfile.h"

namespace {

// Longer than any hand-off takes on the busiest machine: reached only when
// the event never comes.
constexpr std::chrono::seconds kNever{20};

// Events that threads say, in the order said, and a wait for one.
class Events {
public:
    void Say(const std::string& event) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            said_.push_back(event);
        }
        changed_.notify_all();
    }
    // Whether `event` was said (waiting for it, at most kNever).
    bool Wait(const std::string& event) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kNever, [&] { return Has(event); });
    }
    // The first of `events` said (waiting for one, at most kNever), or "".
    std::string First(const std::vector<std::string>& events) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::string first;
        changed_.wait_for(lock, kNever, [&] {
            for (const std::string& e : said_)
                for (const std::string& wanted : events)
                    if (e == wanted) {
                        first = e;
                        return true;
                    }
            return false;
        });
        return first;
    }
    std::vector<std::string> Said() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return said_;
    }

private:
    bool Has(const std::string& event) const {
        for (const std::string& e : said_)
            if (e == event)
                return true;
        return false;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> said_;
};

// A gate that holds whoever passes it until the test opens it.
class Gate {
public:
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }
    void Open() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// What the hooks of one test see: a hook is a plain function, so it finds
// the test's state here. Set before a hook is armed, cleared after.
struct HookState {
    Events events;
    Gate gate;
    std::atomic<bool> armed{true}; // the hook holds once, then lets every thread pass
};
std::shared_ptr<HookState> gHook; // NOLINT: the hooks' only way to their test

// Sets a hook for one test, and takes it away at the end (whatever the end).
class HookScope {
public:
    HookScope(std::atomic<LoaderHooks::Hook>& hook, LoaderHooks::Hook function) : hook_(hook) {
        gHook = state_;
        hook_.store(function);
    }
    ~HookScope() {
        hook_.store(nullptr);
        state_->gate.Open();
    }
    HookState& operator*() { return *state_; }
    HookState* operator->() { return state_.get(); }

private:
    std::atomic<LoaderHooks::Hook>& hook_;
    std::shared_ptr<HookState> state_ = std::make_shared<HookState>();
};

// The hook: says `event` and waits at the gate, the first time only.
template <const char* kEvent>
void HoldOnce() {
    const std::shared_ptr<HookState> state = gHook;
    if (!state || !state->armed.exchange(false))
        return;
    state->events.Say(kEvent);
    state->gate.Pass();
}

// What a load made: its name.
struct Named : LoadedFile {
    explicit Named(CString n) : name(std::move(n)) {}
    CString name;
};
FileRef<LoadedFile> Make(const CString& name) { return FileRef<LoadedFile>(new Named(name)); }
const CString& NameOf(const FileRef<LoadedFile>& object) { return static_cast<const Named&>(*object).name; }

// Takes the answer of the newest request, waiting on the loader's progress;
// null when it never came.
FileRef<LoadedFile> TakeWhenReady(FileRequest& request) {
    FileRef<LoadedFile> taken;
    request.LoaderProgress().WaitWhileMoving([&] { return bool(taken = request.Take()); },
                                             {std::chrono::duration_cast<std::chrono::milliseconds>(kNever),
                                              std::chrono::duration_cast<std::chrono::milliseconds>(kNever)});
    return taken;
}

constexpr char kAtSleep[] = "the loader goes to sleep";

// A request made after the loader looked for work and before it sleeps wakes
// it: the loader sleeps on the wake count it read before it looked, which
// the request moved (a sleep on the count read again would never end).
TEST(LoaderHandoffs, ARequestBetweenTheLoadersLookAndItsSleepIsLoaded) {
    HookScope hook(LoaderHooks::beforeSleep, &HoldOnce<kAtSleep>);
    FileLoader loader;
    FileRequest& request = loader.NewRequest([](const CString& text, LoadJob&) { return Make(text); });
    ASSERT_TRUE(hook->events.Wait(kAtSleep)) << "the loader never went to sleep";
    ASSERT_TRUE(request.Ask(CString(u"asked at the sleep"), 0));
    hook->gate.Open();
    const FileRef<LoadedFile> taken = TakeWhenReady(request);
    ASSERT_TRUE(taken) << "the loader slept through the request";
    EXPECT_EQ(NameOf(taken), CString(u"asked at the sleep"));
    FileLoader::Drop(request);
}

// A file whose find or open the test holds at its gate, and which says when
// they begin and end.
struct HeldFile {
    std::shared_ptr<HookState> state;
    bool holdFind = false;
    bool holdOpen = false;
    LoadJob::FindFunction Find() const {
        return [state = state, holdFind = holdFind, holdOpen = holdOpen]() -> LoadJob::OpenFunction {
            state->events.Say("find");
            if (holdFind)
                state->gate.Pass();
            state->events.Say("find ended");
            // The opener owns what it uses: it may run after the close.
            return [state, holdOpen](NamedFileRefusal&) -> std::unique_ptr<CFile> {
                state->events.Say("open");
                if (holdOpen)
                    state->gate.Pass();
                state->events.Say("open ended");
                return std::make_unique<CMemFile>(std::vector<BYTE>{1, 2, 3});
            };
        };
    }
};

// Closes `loader` on a thread of its own (as a host closes a plug-in on its
// UI thread), saying "closed" when the close returned.
std::thread CloseOnItsOwn(std::unique_ptr<FileLoader>& loader, Events& events) {
    return std::thread([&loader, &events] {
        loader.reset();
        events.Say("closed");
    });
}

constexpr char kCloseWaits[] = "the close waits for the find";

// A load that finds its file through the application while the engine
// closes: the close waits for the find (the application goes once it
// returned), and no find starts after it.
TEST(LoaderHandoffs, ACloseWaitsForAFindUnderWay) {
    HookScope hook(LoaderHooks::closeWaitsForFind, &HoldOnce<kCloseWaits>);
    const HeldFile file{gHook, true, false};
    auto loader = std::make_unique<FileLoader>();
    FileRequest& request = loader->NewRequest([find = file.Find()](const CString&, LoadJob& job) {
        NamedFileRefusal refusal = NamedFileRefusal::none;
        const std::unique_ptr<CFile> opened = job.Open(find, refusal);
        return Make(CString(u"found"));
    });
    ASSERT_TRUE(request.Ask(CString(u"x"), 0));
    ASSERT_TRUE(hook->events.Wait("find")) << "the find never started";
    FileLoader::Drop(request);
    std::thread closing = CloseOnItsOwn(loader, hook->events);
    // The close says it waits before it returns, and returns only after the
    // find ended.
    EXPECT_EQ(hook->events.First({kCloseWaits, "closed"}), kCloseWaits);
    hook->gate.Open();
    closing.join();
    const std::vector<std::string> said = hook->events.Said();
    const auto at = [&](const std::string& e) { return std::find(said.begin(), said.end(), e) - said.begin(); };
    EXPECT_LT(at("find ended"), at("closed")) << "the close returned while the application was in use";
}

constexpr char kOpening[] = "the open is in flight";

// A close while a load opens its file returns without waiting for the open:
// held by a slow or network disk (the opener holds), the open ends after the
// close with only what the load owns; held between the find and the open
// (the hook holds), the open does not happen at all.
TEST(LoaderHandoffs, ACloseDoesNotWaitForAnOpenInFlight) {
    for (const bool diskHolds : {true, false}) {
        HookScope hook(LoaderHooks::openInFlight, &HoldOnce<kOpening>);
        hook->armed = !diskHolds;
        const HeldFile file{gHook, false, diskHolds};
        auto opened = std::make_shared<std::atomic<int>>(0);
        auto loader = std::make_unique<FileLoader>();
        FileRequest& request =
            loader->NewRequest([find = file.Find(), opened, state = gHook](const CString&, LoadJob& job) {
                NamedFileRefusal refusal = NamedFileRefusal::none;
                if (job.Open(find, refusal))
                    opened->fetch_add(1);
                state->events.Say("load ended");
                return Make(CString(u"opened"));
            });
        ASSERT_TRUE(request.Ask(CString(u"x"), 0));
        ASSERT_TRUE(hook->events.Wait(diskHolds ? "open" : kOpening)) << "the open never started";
        FileLoader::Drop(request);
        std::thread closing = CloseOnItsOwn(loader, hook->events);
        EXPECT_EQ(hook->events.First({"closed", "open ended"}), "closed") << "the close waited for the open";
        hook->gate.Open();
        closing.join();
        ASSERT_TRUE(hook->events.Wait("load ended"));
        EXPECT_EQ(opened->load(), diskHolds ? 1 : 0) << "a load the close stopped opened its file";
    }
}

constexpr char kPlayingRead[] = "the panel read what plays";

// A panel reads what voice 0 plays (Playing) while the audio side replaces
// it (ShowPlaying): the object the panel is about to take a reference on
// stays alive until a later ShowPlaying finds no panel reading, and is freed
// then.
TEST(LoaderHandoffs, WhatThePanelIsTakingIsNotFreedUnderIt) {
    HookScope hook(LoaderHooks::playingRead, &HoldOnce<kPlayingRead>);
    struct Watched : LoadedFile {
        explicit Watched(std::atomic<int>& f) : freed(f) {}
        ~Watched() override { freed.fetch_add(1); }
        std::atomic<int>& freed;
    };
    std::atomic<int> oldFreed{0};
    std::atomic<int> otherFreed{0};
    FileLoader loader;
    FileRequest& request = loader.NewRequest([](const CString& text, LoadJob&) { return Make(text); });
    // Objects no loader made are freed where their last reference goes: at once.
    {
        const FileRef<LoadedFile> old(new Watched(oldFreed));
        request.ShowPlaying(old);
    }
    FileRef<LoadedFile> seen;
    std::thread panel([&] { seen = request.Playing(); });
    ASSERT_TRUE(hook->events.Wait(kPlayingRead));
    {
        const FileRef<LoadedFile> replacement(new Watched(otherFreed));
        request.ShowPlaying(replacement);
        EXPECT_EQ(oldFreed.load(), 0) << "freed while the panel was taking it";
        hook->gate.Open();
        panel.join();
        ASSERT_TRUE(seen);
        seen.reset();
        EXPECT_EQ(oldFreed.load(), 0);
        // The next change, with no panel reading, lets the old one go.
        request.ShowPlaying(nullptr);
    }
    EXPECT_EQ(oldFreed.load(), 1) << "the old object was never freed";
    EXPECT_EQ(otherFreed.load(), 1);
    FileLoader::Drop(request);
}

constexpr char kJoined[] = "a load joined the read";

// A load that joins another's read of the same file (the loader thread reads
// it; a resume's load on its own thread joins) counts that read's pieces as
// its own progress, and gets the one object the read made.
TEST(LoaderHandoffs, ALoadThatJoinsAReadSeesItMove) {
    HookScope hook(LoaderHooks::joinedRead, &HoldOnce<kJoined>);
    constexpr int kPieces = 8;
    constexpr uint64_t kPiece = 1000;
    static constexpr char kKind = 0;
    auto reading = std::make_shared<Events>();
    auto go = std::make_shared<Gate>();
    const auto load = [reading, go](const CString& name, LoadJob& job) {
        NamedFileRefusal refusal = NamedFileRefusal::none;
        return job.ReadShared(
            &kKind, name,
            [] { return [](NamedFileRefusal&) { return std::make_unique<CMemFile>(std::vector<BYTE>(8)); }; },
            [&](CFile&, LoadJob& read) {
                reading->Say("read");
                go->Pass();
                for (int i = 0; i < kPieces; ++i)
                    read.Add(kPiece);
                return Make(name);
            },
            refusal);
    };
    FileLoader loader;
    FileRequest& reader = loader.NewRequest(load);
    FileRequest& joiner = loader.NewRequest(load);
    ASSERT_TRUE(reader.Ask(CString(u"same"), 0));
    ASSERT_TRUE(reading->Wait("read"));
    const uint64_t before = joiner.Progress();
    FileRef<LoadedFile> joined;
    std::thread resume([&] { joined = FileLoader::LoadNow(joiner, CString(u"same")); });
    ASSERT_TRUE(hook->events.Wait(kJoined)) << "the load did not join the read";
    hook->gate.Open();
    go->Open();
    resume.join();
    const FileRef<LoadedFile> read = TakeWhenReady(reader);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined, read) << "two objects for one read";
    EXPECT_GE(joiner.Progress() - before, kPieces * kPiece) << "the joined read's progress was not counted";
    FileLoader::Drop(reader);
    FileLoader::Drop(joiner);
}

} // namespace
