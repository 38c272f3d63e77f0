#pragma once

#include "ui/prompts.h"

#include <QSemaphore>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

// Holds a long operation's work at its first progress report until the test lets it go, so
// that the test can look at the window and press キャンセル at a known point. Declare it after
// the window: going out of scope lets held work go, so the window can wait for it to end.
class HeldWork {
  public:
    HeldWork() = default;
    HeldWork(const HeldWork&) = delete;
    HeldWork& operator=(const HeldWork&) = delete;
    ~HeldWork() { release(); }

    // On the worker thread, held at the first report; the progress dialog appears after
    // `reveal_after` (at once by default).
    [[nodiscard]] kelvra::OperationPacing
    pacing(std::chrono::milliseconds reveal_after = std::chrono::milliseconds{0}) const {
        return {.on_worker_thread = true,
                .reveal_after = reveal_after,
                .on_progress = [state = state_](std::uint64_t done, std::uint64_t total) {
                    if (state->held.exchange(true))
                        return;
                    state->percent = total == 0 ? 0 : static_cast<int>(done * 100 / total);
                    state->reached.release();
                    state->go.acquire();
                }};
    }

    // Waits until the work is held; false when it did not get there within a while.
    [[nodiscard]] bool wait_until_held() { return state_->reached.tryAcquire(1, 20000); }
    // The percentage of the report at which the work is held.
    [[nodiscard]] int percent() const { return state_->percent; }
    void release() {
        if (!state_->released.exchange(true))
            state_->go.release();
    }

  private:
    struct State {
        QSemaphore reached;
        QSemaphore go;
        std::atomic<bool> held{false};
        std::atomic<bool> released{false};
        std::atomic<int> percent{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
