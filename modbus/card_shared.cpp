// The card's cache, event queue and write inbox, behind one lock.
#include "card_shared.h"

#include <algorithm>
#include <cstring>

namespace sarnel_modbus {

// Keeps one card's latest readings, a ring of probe events and a ring of pending writes under a
// single mutex shared by the poll thread and the server thread. Readings go in through publish and
// come out as one consistent copy through view; events leave only when a client names the oldest
// one; jobs pass from submit to take_job in the order they came. The wake callback is not covered
// by the mutex, so set_wake has to run before the first submit.
CardShared::CardShared(int unit, int max_jobs)
    : unit_(unit), jobs_(static_cast<std::size_t>(max_jobs), nullptr) {}

void CardShared::view(CardView& out) const {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    out = cache_;
    if (answered_once_) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_answer_).count();
        // The clock is read before the lock is taken, so a publish in between can make the age
        // negative; it is clamped to 0, and a very long silence stays at the 32-bit maximum
        // instead of wrapping.
        out.age_ms = static_cast<std::uint32_t>(std::clamp<long long>(ms, 0, 0xFFFFFFFFLL));
    } else {
        out.age_ms = 0xFFFFFFFFu;
    }
    out.events_waiting = static_cast<std::uint16_t>(event_count_);
    if (event_count_ > 0)
        out.oldest = events_[event_head_];
}

// Only the low 16 bits are compared: event 0x10005 is taken by 5. A repeated request meets the
// next event, whose number differs, and removes nothing.
bool CardShared::take_event(std::uint16_t sequence_low) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (event_count_ == 0 || (events_[event_head_].sequence & 0xFFFFu) != sequence_low)
        return false;
    event_head_ = (event_head_ + 1) % kEventQueueCapacity;
    --event_count_;
    return true;
}

bool CardShared::submit(WriteJob* job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (job_count_ == jobs_.size())
            return false;
        jobs_[(job_head_ + job_count_) % jobs_.size()] = job;
        ++job_count_;
    }
    // Called with the lock released, so the callback or the thread it wakes can take the lock at
    // once.
    if (wake_)
        wake_(wake_user_);
    return true;
}

void CardShared::set_wake(void (*wake)(void*), void* user) {
    wake_ = wake;
    wake_user_ = user;
}

void CardShared::publish(const PollReport& report) {
    std::lock_guard<std::mutex> lock(mutex_);
    cache_.lost = report.lost || !report.open;
    cache_.ok = report.answered;
    cache_.can_cancel = report.can_cancel;
    if (report.sample_read) {
        std::memcpy(cache_.counts, report.counts, sizeof cache_.counts);
        cache_.status = report.status;
        cache_.inputs = report.inputs;
        cache_.outputs = report.outputs;
        answered_once_ = true;
        last_answer_ = Clock::now();
    }
    if (report.lights_read)
        std::memcpy(cache_.lights, report.lights, sizeof cache_.lights);
    if (report.firmware_read) {
        cache_.firmware_arm = report.firmware_arm;
        cache_.firmware_fpga = report.firmware_fpga;
    }
    if (!report.answered)
        ++cache_.read_errors;
}

bool CardShared::queue_full() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return event_count_ == kEventQueueCapacity;
}

void CardShared::push_event(const std::int32_t values[kEventValueCount]) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Written before the check for a full queue, so the latched values change even when the event
    // is not queued.
    std::memcpy(cache_.latched, values, sizeof cache_.latched);
    if (event_count_ == kEventQueueCapacity)
        return; // the poller does not take an event then
    ProbeEvent& e = events_[(event_head_ + event_count_) % kEventQueueCapacity];
    e.sequence = next_sequence_++;
    if (next_sequence_ == 0)
        next_sequence_ = 1; // 0 means "none"
    std::memcpy(e.values, values, sizeof e.values);
    ++event_count_;
}

WriteJob* CardShared::take_job() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (job_count_ == 0)
        return nullptr;
    WriteJob* job = jobs_[job_head_];
    job_head_ = (job_head_ + 1) % jobs_.size();
    --job_count_;
    return job;
}

} // namespace sarnel_modbus
