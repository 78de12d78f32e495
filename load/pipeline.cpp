// velmora_tc's run on several threads: the walker, the threads that load
// files ahead of it and convert the textures it hands on, and the replay of
// every step's events in input order.
//
// Everything the threads share is under one lock. The output is a queue of
// slots in input order: the walker's events between two textures, each
// texture's own events (written by the thread that converts it), each
// file's result line. A slot is printed once it and every slot before it
// are complete, by whichever thread completes the first of them.
//
// What keeps the output that of one thread:
//   - names: a name the walker tests that a texture handed on earlier may
//     take (the same name, letter case and bytes outside ASCII aside) is
//     tested only once that texture is written or has failed;
//   - the work budget: a texture handed on is charged as converted; before
//     the budget refuses a request, the walker waits for the file's
//     textures and takes back what the skipped ones did not cost;
//   - the block: a table field the walker rewrites in place is rewritten
//     only once no texture being converted reads it;
//   - a file's result: it succeeds when a texture of it does, those handed
//     on counted once written.
#include "load/pipeline.h"

#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/status.h"
#include "gvr/gvr.h"
#include "load/load.h"

namespace {

// One event kept for replay.
struct event {
    enum kind_t : uint8_t { header, existing, written, not_written, limit, error, file };
    kind_t kind;
    uint8_t a = 0, b = 0;  // format and palette bytes, or the output format code
    bool flag = false;     // existing: skipped
    unsigned w = 0, h = 0;
    int code = 0;          // error: the status; file: read_file's code
    std::string text;      // the name or label
};

struct slot {
    std::vector<event> events;
    bool done = false;
    bool job = false;  // a texture's own slot
};

// A reporter that keeps the events in a slot.
struct recorder final : reporter {
    slot* to = nullptr;
    void texture_header(uint8_t fmt, uint8_t pal, unsigned width, unsigned height) override {
        to->events.push_back({event::header, fmt, pal, false, width, height, 0, {}});
    }
    void existing_file(const char* name, bool skipped) override {
        to->events.push_back({event::existing, 0, 0, skipped, 0, 0, 0, name});
    }
    void dds_written(uint8_t code, const char* name) override {
        to->events.push_back({event::written, code, 0, false, 0, 0, 0, name});
    }
    void dds_not_written(uint8_t code) override {
        to->events.push_back({event::not_written, code, 0, false, 0, 0, 0, {}});
    }
    void work_limit(const char* name) override {
        to->events.push_back({event::limit, 0, 0, false, 0, 0, 0, name});
    }
    void error(int code, const char* label) override {
        to->events.push_back({event::error, 0, 0, false, 0, 0, code, label});
    }
};

void replay(const slot& s, const parallel_io& io) {
    reporter& r = *io.out;
    for (const event& e : s.events) {
        switch (e.kind) {
            case event::header: r.texture_header(e.a, e.b, e.w, e.h); break;
            case event::existing: r.existing_file(e.text.c_str(), e.flag); break;
            case event::written: r.dds_written(e.a, e.text.c_str()); break;
            case event::not_written: r.dds_not_written(e.a); break;
            case event::limit: r.work_limit(e.text.c_str()); break;
            case event::error: r.error(e.code, e.text.c_str()); break;
            case event::file: io.file_done(io.ctx, e.code, e.text.c_str()); break;
        }
    }
}

// A name as a key that names differing only in letter case, or in bytes
// outside ASCII, share: two such names may be one entry on a filesystem
// that ignores case.
std::string name_key(const char* name) {
    std::string k(name);
    for (char& c : k) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 'A' && u <= 'Z') c = char(u + ('a' - 'A'));
        else if (u >= 0x80) c = char(0x80);
    }
    return k;
}

struct file_state;

struct job_rec {
    texture_job job;
    file_state* file;
    std::string key;
    slot* out = nullptr;
};

struct file_state {
    explicit file_state(const host_entry& en) : e(en) {}
    host_entry e;
    enum class phase : uint8_t { listed, loading, loaded } ph = phase::listed;
    file_load load;
    uint64_t held = 0;     // the bytes its load holds, counted in pipeline::held
    bool walked = false;
    unsigned pending = 0;  // textures handed on and not yet written
    bool any_ok = false;   // one of them was written or skipped
    uint64_t refund = 0;   // budget units the skipped ones give back
    int code = 0;          // read_file's code from the walk
    slot* result = nullptr;
    std::vector<const job_rec*> inflight;
};

struct pipeline;

// What each thread converts with: a run context of its own (its recorder,
// its converters' kept block, which keeps its pages from one texture to the
// next), sharing the walker's processor answers.
struct worker {
    explicit worker(const run_ctx& walker) : run(rec, walker.cpu) {}
    recorder rec;
    run_ctx run;
};

// Gives a lock up for the life of the guard.
struct lock_given {
    explicit lock_given(host_lock* l) : lock(l) { host_lock_give(lock); }
    ~lock_given() { host_lock_take(lock); }
    lock_given(const lock_given&) = delete;
    lock_given& operator=(const lock_given&) = delete;
    host_lock* lock;
};

struct pipeline final : texture_pipe {
    pipeline(run_ctx& r, const char* d, unsigned n, const parallel_io& i)
        : run(r), dir(d), threads(n), io(i), cap(lookahead_bytes(n)) {
        hand_on_from = hand_on_bytes;
    }

    run_ctx& run;
    const char* dir;
    unsigned threads;
    const parallel_io& io;
    uint64_t cap;
    host_lock* lock = nullptr;
    host_cond* work_cond = nullptr;    // what workers wait on: a texture or a file to load
    host_cond* walker_cond = nullptr;  // what the walker waits on: a texture or file done

    std::deque<slot> slots;        // not yet printed, in output order
    std::deque<file_state> files;  // every entry listed so far, in input order
    size_t walk_at = 0;            // the file the walker is at
    size_t load_next = 1;          // the next file a thread may load ahead
    bool listed_all = false;
    unsigned listed_small = 0;     // small files listed since a thread was last woken
    std::deque<job_rec*> queue;    // textures handed on, not yet taken
    unsigned unprinted = 0;        // textures handed on whose slot is not printed
    std::unordered_multiset<std::string> in_flight;  // name keys of textures not yet written
    uint64_t held = 0;             // bytes of every file in memory
    uint64_t held_behind = 0;      // of those walked, kept for their textures
    bool walker_taken = false, walker_done = false, printing = false;
    file_state* current = nullptr;
    recorder walker_rec;
    slot* walker_slot = nullptr;
    worker* walker_worker = nullptr;

    // texture_pipe, called by the walker without the lock.
    bool exists(const char* name) override;
    void hand_on(const texture_job& job) override;
    void before_write(const uint8_t* p, size_t n) override;

    // The rest with the lock held.
    void open_walker_slot();
    void wait_or_help(worker& w);
    void run_one(worker& w);
    void finish(job_rec* j, int r, large_block* gone);
    void file_complete(file_state& f, large_block* gone);
    void flush();
    void list_ahead();
    file_state* to_load();
    void load_ahead();
    void work(worker& w);
    void walk_all(worker& w);
    uint64_t settle();
};

void pipeline::open_walker_slot() {
    slots.emplace_back();
    walker_slot = &slots.back();
    walker_rec.to = walker_slot;
}

// A thread with nothing to do converts a texture that is waiting, if any,
// rather than sleep: so the walker, which waits for textures now and then,
// never waits for threads that could not be started.
void pipeline::wait_or_help(worker& w) {
    if (!queue.empty()) run_one(w);
    else host_cond_wait(walker_cond, lock);
}

void pipeline::run_one(worker& w) {
    job_rec* j = queue.front();
    queue.pop_front();
    int r;
    {
        const lock_given unlocked(lock);
        w.rec.to = j->out;
        r = convert_job(w.run, j->job);
    }
    large_block gone;
    finish(j, r, &gone);
    flush();
    if (gone) {
        const lock_given unlocked(lock);
        gone.reset();
    }
}

void pipeline::finish(job_rec* j, int r, large_block* gone) {
    file_state& f = *j->file;
    if (r == ST_SKIP) f.refund += j->job.skip_refund;
    if (r >= 0) f.any_ok = true;
    for (size_t i = 0; i < f.inflight.size(); i++) {
        if (f.inflight[i] == j) {
            f.inflight[i] = f.inflight.back();
            f.inflight.pop_back();
            break;
        }
    }
    in_flight.erase(in_flight.find(j->key));
    j->out->done = true;
    f.pending--;
    delete j;
    if (f.walked && f.pending == 0) file_complete(f, gone);
    host_cond_wake(walker_cond);
}

// A walked file whose textures are all written: its result line, and its
// block let go (into *gone, to be freed without the lock).
void pipeline::file_complete(file_state& f, large_block* gone) {
    const int code = f.code == ST_FAIL && f.any_ok ? ST_OK : f.code;
    f.result->events.push_back({event::file, 0, 0, false, 0, 0, code, f.e.name});
    f.result->done = true;
    f.result = nullptr;
    if (&f != current) held_behind -= f.held;
    held -= f.held;
    f.held = 0;
    *gone = std::move(f.load.b.data);
}

// Prints the complete slots at the head, one thread at a time, without the lock.
void pipeline::flush() {
    if (printing) return;
    printing = true;
    while (!slots.empty() && slots.front().done && !host_ending()) {
        std::vector<slot> batch;
        unsigned jobs = 0;
        while (!slots.empty() && slots.front().done) {
            jobs += slots.front().job;
            batch.push_back(std::move(slots.front()));
            slots.pop_front();
        }
        {
            const lock_given unlocked(lock);
            for (const slot& s : batch)
                if (!host_ending()) replay(s, io);
        }
        unprinted -= jobs;
        host_cond_wake(walker_cond);
    }
    printing = false;
}

// Files below small_file bytes are loaded ahead load_batch at a time by one
// thread, which is woken once for them all: one file of that size loads in
// about the time a wake-up takes.
constexpr uint32_t small_file = uint32_t(64) << 10;
constexpr unsigned load_batch = 8;

// Lists entries far enough ahead for every thread to load one (a batch of
// small ones), and wakes a thread for each large file or batch listed.
void pipeline::list_ahead() {
    while (!listed_all && files.size() < walk_at + threads + load_batch + 1) {
        host_entry e;
        if (io.next_entry(io.ctx, &e)) {
            files.emplace_back(e);
            if (e.size < small_file && ++listed_small < load_batch) continue;
        } else {
            listed_all = true;
            if (listed_small == 0) continue;
        }
        listed_small = 0;
        host_cond_wake_one(work_cond);  // a file or a batch to load
    }
}

// The next file to load ahead of the walker, if one is listed and not
// taken, and the walker is not done.
file_state* pipeline::to_load() {
    if (walker_done) return nullptr;
    if (load_next <= walk_at) load_next = walk_at + 1;
    while (load_next < files.size() && files[load_next].ph != file_state::phase::listed)
        load_next++;
    return load_next < files.size() ? &files[load_next] : nullptr;
}

struct admission {
    pipeline* p;
    file_state* f;
    bool ahead;
    bool refused = false;
};

// A file loaded ahead must fit, with every other file held but the one
// being walked, in the look-ahead bytes; the walker's own load always does.
bool admit(void* ctx, uint64_t bytes) {
    admission& a = *static_cast<admission*>(ctx);
    pipeline& p = *a.p;
    const lock_held locked(p.lock);
    const uint64_t walking = p.current ? p.current->held : 0;
    if (a.ahead && p.held + bytes > p.cap + walking) {
        a.refused = true;
        return false;
    }
    p.held += bytes;
    a.f->held = bytes;
    return true;
}

// Loads the next file ahead of the walker, or the next small ones up to
// load_batch of them, each handed to the walker as soon as it is loaded.
void pipeline::load_ahead() {
    file_state* batch[load_batch];
    unsigned n = 0;
    uint64_t bytes = 0;
    while (n < load_batch) {
        file_state* f = to_load();
        if (!f || (n > 0 && f->e.size >= small_file)) break;
        f->ph = file_state::phase::loading;
        load_next++;
        batch[n++] = f;
        bytes += f->e.size;
        if (bytes >= small_file) break;
    }
    for (unsigned i = 0; i < n; i++) {
        file_state* f = batch[i];
        admission a{this, f, true};
        {
            const lock_given unlocked(lock);
            const load_admit ad{admit, &a};
            load_entry(dir, f->e.name, f->e.size, run.cpu.fast_bmi, &f->load, &ad, threads);
        }
        // Refused for memory: the walker loads it when it gets there.
        f->ph = a.refused ? file_state::phase::listed : file_state::phase::loaded;
        if (a.refused) f->load = file_load{};
        host_cond_wake(walker_cond);
    }
}

// A worker's loop: the next file ahead of the walker while there is one
// to load (the walker needs it soon, and files ahead are bounded by count
// and bytes), else a texture. Ends when the walker is done and no texture
// waits.
void pipeline::work(worker& w) {
    for (;;) {
        if (to_load()) {
            load_ahead();
            continue;
        }
        if (!queue.empty()) {
            run_one(w);
            continue;
        }
        if (walker_done) return;
        host_cond_wait(work_cond, lock);
    }
}

uint64_t pipeline::settle() {
    const lock_held locked(lock);
    while (current->pending > 0) wait_or_help(*walker_worker);
    const uint64_t r = current->refund;
    current->refund = 0;
    return r;
}

uint64_t settle_fn(void* ctx) { return static_cast<pipeline*>(ctx)->settle(); }

// The walker: every file in input order, loaded by itself when no other
// thread has loaded it, walked as on one thread.
void pipeline::walk_all(worker& w) {
    walker_worker = &w;
    for (;; walk_at++) {
        list_ahead();
        if (walk_at >= files.size()) break;
        file_state& f = files[walk_at];
        while (f.ph == file_state::phase::loading) wait_or_help(w);
        if (f.ph == file_state::phase::listed) {
            f.ph = file_state::phase::loading;
            const lock_given unlocked(lock);
            admission a{this, &f, false};
            const load_admit ad{admit, &a};
            load_entry(dir, f.e.name, f.e.size, run.cpu.fast_bmi, &f.load, &ad, threads);
        }
        f.ph = file_state::phase::loaded;
        // Files walked before and kept for their textures wait to be let go
        // while the files held besides this one pass the look-ahead bytes.
        while (held_behind > 0 && held - f.held > cap) wait_or_help(w);
        current = &f;
        {
            const lock_given unlocked(lock);
            run.budget.settle = settle_fn;
            run.budget.settle_ctx = this;
            f.code = walk_entry(run, f.e.name, f.load);
            run.budget.settle = nullptr;
            run.budget.settle_ctx = nullptr;
        }
        walker_slot->done = true;
        slots.emplace_back();
        f.result = &slots.back();
        open_walker_slot();
        f.walked = true;
        large_block gone;
        if (f.pending == 0) file_complete(f, &gone);
        else held_behind += f.held;
        current = nullptr;
        flush();
        if (gone) {
            const lock_given unlocked(lock);
            gone.reset();
        }
    }
    walker_slot->done = true;
    flush();
}

bool pipeline::exists(const char* name) {
    const std::string key = name_key(name);
    {
        const lock_held locked(lock);
        while (in_flight.count(key)) wait_or_help(*walker_worker);
    }
    return host_exists(name);
}

void pipeline::hand_on(const texture_job& job) {
    job_rec* j = new job_rec{job, current, name_key(job.outname)};
    const lock_held locked(lock);
    // The textures waiting to be printed are bounded, and with them the slots.
    while (unprinted >= 4 * threads) wait_or_help(*walker_worker);
    walker_slot->done = true;
    slots.emplace_back();
    j->out = &slots.back();
    j->out->job = true;
    open_walker_slot();
    in_flight.insert(j->key);
    current->inflight.push_back(j);
    current->pending++;
    unprinted++;
    queue.push_back(j);
    host_cond_wake_one(work_cond);
    flush();
}

void pipeline::before_write(const uint8_t* p, size_t n) {
    const lock_held locked(lock);
    auto read = [&] {
        for (const job_rec* j : current->inflight)
            if (p < j->job.tex + j->job.span && j->job.tex < p + n) return true;
        return false;
    };
    while (read()) wait_or_help(*walker_worker);
}

void thread_main(void* ctx) {
    pipeline& p = *static_cast<pipeline*>(ctx);
    worker w(p.run);
    const lock_held locked(p.lock);
    if (!p.walker_taken) {
        p.walker_taken = true;
        p.walk_all(w);
        p.walker_done = true;
        host_cond_wake(p.work_cond);
    }
    p.work(w);
}

}  // namespace

bool run_parallel(run_ctx& run, const char* dir, const host_entry& first, unsigned threads,
                  const parallel_io& io) {
    pipeline p(run, dir, threads, io);
    p.lock = host_lock_new();
    p.work_cond = host_cond_new();
    p.walker_cond = host_cond_new();
    if (!p.lock || !p.work_cond || !p.walker_cond) {
        if (p.lock) host_lock_free(p.lock);
        if (p.work_cond) host_cond_free(p.work_cond);
        if (p.walker_cond) host_cond_free(p.walker_cond);
        return false;
    }
    reporter* const own = run.rep;
    run.rep = &p.walker_rec;
    run.pipe = &p;
    p.files.emplace_back(first);
    p.open_walker_slot();
    host_parallel(threads, thread_main, &p);
    {
        const lock_held locked(p.lock);
        p.flush();
    }
    run.rep = own;
    run.pipe = nullptr;
    host_cond_free(p.walker_cond);
    host_cond_free(p.work_cond);
    host_lock_free(p.lock);
    return true;
}
