// SoundFontBankLoader: what it publishes while requests supersede each
// other (checked when each read ends, not only at the end), how soon a wait
// for the engine's start returns once the bank is read, where and under
// which locks banks are freed, and a close while a large bank is read.
#include "modules/players/sound_font_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "modules/players/criff_file.h"
#include "modules/players/ug_soundfont_user.h"
#include "testing/sf2_fixture.h"

namespace {

using namespace std::chrono_literals;

const std::vector<uint8_t>& SmallBank() {
    static const std::vector<uint8_t> bytes = sf2test::StandardBank().Build();
    return bytes;
}

// An event a test waits for; the wait gives up after a minute, so that a
// test that fails never hangs.
class Signal {
public:
    void Set() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }
    bool Wait(std::chrono::milliseconds limit = 60s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return set_; });
    }
    bool IsSet() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return set_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// Opens the small bank from memory once `gate` is set (when one is given),
// after setting `opened`.
SoundFontBankLoader::OpenFunction OpenSmall(std::shared_ptr<Signal> opened = nullptr,
                                            std::shared_ptr<Signal> gate = nullptr) {
    return [opened, gate](NamedFileRefusal&) -> std::unique_ptr<CFile> {
        if (opened)
            opened->Set();
        if (gate)
            gate->Wait();
        return std::make_unique<CMemFile>(SmallBank().data(), static_cast<UINT>(SmallBank().size()));
    };
}

SoundFontData* NewBank() {
    auto* bank = new SoundFontData;
    bank->AddRef();
    return bank;
}

// A request's bank is never published once a newer one came, even for the
// moment before the newer bank is published: checked when the older read
// has ended (the loader is then in the newer one's open).
TEST(SoundFontLoader, AReadSupersededWhileItRanIsNeverPublished) {
    SoundFontPanelState panel;
    SoundFontData* older = nullptr;
    {
        SoundFontBankLoader loader(panel);
        auto olderGate = std::make_shared<Signal>();
        auto olderOpened = std::make_shared<Signal>();
        auto newerOpened = std::make_shared<Signal>();
        auto newerGate = std::make_shared<Signal>();
        older = NewBank();
        older->AddRef(); // the test's own, to tell the bank apart
        const uint32_t first = loader.Request(older, OpenSmall(olderOpened, olderGate));
        ASSERT_TRUE(olderOpened->Wait()) << "the loader never opened the first bank";
        const uint32_t second = loader.Request(NewBank(), OpenSmall(newerOpened, newerGate));
        EXPECT_GT(second, first);
        olderGate->Set();
        ASSERT_TRUE(newerOpened->Wait()) << "the loader never went on to the newer bank";
        // The older read is over, and the newer one not yet.
        EXPECT_EQ(panel.Published(), nullptr) << "a superseded read was published";
        EXPECT_FALSE(loader.TakeResult(first).has_value());
        EXPECT_TRUE(panel.LoadInFlight());
        newerGate->Set();
        ASSERT_TRUE(loader.WaitUntilFinished(60s));
        EXPECT_NE(panel.Published(), nullptr);
        EXPECT_NE(panel.Published(), older);
        std::optional<SoundFontBankLoader::Result> result = loader.TakeResult(second);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->bank, panel.Published());
        loader.Retire(result->bank);
    }
    EXPECT_EQ(older->ReferenceCount(), 1) << "the loader kept a reference on the superseded bank";
    older->Release();
}

// The engine's start waits for a bank on its way; it goes on as soon as
// the bank is read (or the request dropped), never at the end of its limit.
TEST(SoundFontLoader, AWaitForTheBankOnItsWayEndsWhenItIsRead) {
    // Far beyond what an ended read takes to be seen, far below the limit.
    constexpr auto kGuard = 10s;
    constexpr auto kLimit = std::chrono::milliseconds(SoundFontPanelState::kLoadWaitLimitMs);
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "the request dropped" : "the bank read");
        SoundFontPanelState panel;
        SoundFontBankLoader loader(panel);
        auto opened = std::make_shared<Signal>();
        auto gate = std::make_shared<Signal>();
        loader.Request(NewBank(), OpenSmall(opened, gate));
        ASSERT_TRUE(opened->Wait());
        std::future<bool> waited = std::async(std::launch::async, [&] { return loader.WaitUntilFinished(kLimit); });
        EXPECT_EQ(waited.wait_for(0ms), std::future_status::timeout) << "the wait ended before the bank was read";
        if (cancel)
            EXPECT_TRUE(loader.Cancel());
        gate->Set();
        EXPECT_EQ(waited.wait_for(kGuard), std::future_status::ready) << "the wait ran on after the read ended";
        EXPECT_TRUE(waited.get());
        EXPECT_EQ(panel.Published() != nullptr, !cancel);
    }
}

// ---- frees -----------------------------------------------------------------------

// Where and how banks are freed: the thread, and whether the loader's lock
// and the panel state's lock were free meanwhile (a host call that needs
// either must not wait for a free). Each free asks both locks from a
// thread of its own, and waits a while for the answer.
struct FreeLog {
    SoundFontBankLoader* loader = nullptr;
    SoundFontPanelState* panel = nullptr;
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    int underALock = 0;
    std::vector<std::thread> askers; // joined at the end of the test
};

class ObservedBank : public SoundFontData {
public:
    explicit ObservedBank(std::shared_ptr<FreeLog> log) : log_(std::move(log)) {}

protected:
    ~ObservedBank() override {
        const std::lock_guard<std::mutex> lock(log_->mutex);
        log_->threads.push_back(std::this_thread::get_id());
        // One wait is enough to fail.
        if (!log_->loader || log_->underALock > 0)
            return;
        auto answered = std::make_shared<Signal>();
        log_->askers.emplace_back([loader = log_->loader, panel = log_->panel, answered] {
            loader->WaitUntilFinished(0ms);
            panel->HeldCount();
            answered->Set();
        });
        if (!answered->Wait(2s))
            ++log_->underALock;
    }

private:
    std::shared_ptr<FreeLog> log_;
};

// Bank changes in a storm from one host thread: every bank let go of (a
// request superseded before or while it was read, a result not taken, the
// panel's old bank, a bank the panel state let go of) is freed on the
// loader thread, with neither lock held.
TEST(SoundFontLoader, BanksAreFreedOnTheLoaderThreadOutsideItsLocks) {
    auto log = std::make_shared<FreeLog>();
    SoundFontPanelState panel;
    std::thread::id loaderThread;
    {
        SoundFontBankLoader loader(panel);
        log->loader = &loader;
        log->panel = &panel;
        auto open = [&loaderThread](NamedFileRefusal& refusal) {
            loaderThread = std::this_thread::get_id();
            return OpenSmall()(refusal);
        };
        auto bank = [&log] {
            auto* made = new ObservedBank(log);
            made->AddRef();
            return made;
        };
        uint32_t generation = 0;
        for (int i = 0; i < 40; ++i) {
            if (i == 20) {
                // One superseded while it is read.
                auto opened = std::make_shared<Signal>();
                auto gate = std::make_shared<Signal>();
                loader.Request(bank(), [&loaderThread, opened, gate](NamedFileRefusal& refusal) {
                    loaderThread = std::this_thread::get_id();
                    return OpenSmall(opened, gate)(refusal);
                });
                ASSERT_TRUE(opened->Wait());
                generation = loader.Request(bank(), open);
                gate->Set();
                continue;
            }
            generation = loader.Request(bank(), open);
            if (i % 8 == 7) {
                // Now and then a bank is read to the end and shown, and the
                // panel's bank before it retired.
                ASSERT_TRUE(loader.WaitUntilFinished(60s));
                if (std::optional<SoundFontBankLoader::Result> result = loader.TakeResult(generation))
                    loader.Retire(result->bank);
            }
        }
        ASSERT_TRUE(loader.WaitUntilFinished(60s));
        // A stale result: taken for an older request, it is dropped.
        EXPECT_FALSE(loader.TakeResult(generation - 1).has_value());
        loader.Collect();
        // The frees so far are observed; those of the close are not.
        const auto end = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(log->mutex);
                if (log->threads.size() >= 40u)
                    break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the loader freed too few banks";
            std::this_thread::sleep_for(1ms);
        }
        const std::lock_guard<std::mutex> lock(log->mutex);
        log->loader = nullptr;
    }
    for (std::thread& asker : log->askers)
        asker.join();
    const std::lock_guard<std::mutex> lock(log->mutex);
    ASSERT_GE(log->threads.size(), 40u);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(log->threads[i], loaderThread) << "free " << i << " ran on a host thread";
    EXPECT_EQ(log->underALock, 0) << "banks were freed while a lock was held";
}

// ---- close during a read -------------------------------------------------------

// A large bank in memory whose reads are slow: each read call takes its
// time in proportion to the bytes it asks for (as a slow disk does).
class SlowFile : public CMemFile {
public:
    SlowFile(const std::vector<uint8_t>& bytes, std::shared_ptr<Signal> reading)
        : CMemFile(bytes.data(), static_cast<UINT>(bytes.size())), reading_(std::move(reading)) {}
    UINT Read(void* buffer, UINT count) override {
        if (count >= kLarge) {
            reading_->Set();
            std::this_thread::sleep_for(kPerMegabyte * (count / kLarge));
        }
        return CMemFile::Read(buffer, count);
    }
    static constexpr UINT kLarge = CRiffFile::kPieceBytes;
    static constexpr auto kPerMegabyte = 150ms;

private:
    std::shared_ptr<Signal> reading_;
};

// effClose during the read of a large bank: the loader stops the read at its
// next piece and the close returns, instead of waiting for the whole read
// (16 MB here: 2.4 s).
TEST(SoundFontLoader, ACloseDuringAReadStopsTheRead) {
    static const std::vector<uint8_t> large = [] {
        sf2test::Bank bank = sf2test::StandardBank();
        bank.samples.insert(bank.samples.end(), 8 * CRiffFile::kPieceBytes, 0);
        return bank.Build();
    }();
    SoundFontPanelState panel;
    auto reading = std::make_shared<Signal>();
    auto loader = std::make_unique<SoundFontBankLoader>(panel);
    loader->Request(NewBank(), [reading](NamedFileRefusal&) -> std::unique_ptr<CFile> {
        return std::make_unique<SlowFile>(large, reading);
    });
    ASSERT_TRUE(reading->Wait()) << "the read never started";
    const auto start = std::chrono::steady_clock::now();
    loader.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // A guard: one piece (0.15 s) and the thread's end, with room for a
    // loaded machine; the whole read takes 2.4 s.
    EXPECT_LT(took, 1s) << "the close waited " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                        << " ms for the read";
    EXPECT_EQ(panel.Published(), nullptr);
    EXPECT_FALSE(panel.LoadInFlight());
}

} // namespace
