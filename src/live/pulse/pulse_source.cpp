// The live program's capture on Linux, through the PulseAudio client API
// (which PipeWire desktops serve too), on a threaded main loop: that loop's
// thread is the capture thread. The default is the monitor of the default
// sink ("what the computer plays"). The list of sources, the default sink
// and the server itself are followed: a source that goes shows "no input:
// ...", and the stream comes back when it returns (the default follows the
// new default sink); a server that goes is reconnected every second.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>
#include <cstring>
#include <thread>

#include "live/source.h"

namespace live {

namespace {

struct Known {
    SourceInfo info;
    pa_sample_spec format{};
    pa_channel_map map{};
};

class PulseBackend final : public SourceBackend {
public:
    PulseBackend() {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_)
            return;
        pa_threaded_mainloop_set_name(loop_, "Qarn capture");
        pa_threaded_mainloop_lock(loop_);
        connect();
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_start(loop_);
    }

    ~PulseBackend() override {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        sink_ = nullptr;
        dropStream();
        if (retry_)
            pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
        retry_ = nullptr;
        dropContext();
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    std::vector<SourceInfo> list() override {
        std::vector<SourceInfo> out;
        if (!loop_)
            return out;
        waitReady();
        pa_threaded_mainloop_lock(loop_);
        for (const Known& k : sources_) out.push_back(k.info);
        pa_threaded_mainloop_unlock(loop_);
        return out;
    }

    bool open(const std::string& name, SourceSink* sink) override {
        if (!loop_) {
            if (sink)
                sink->onStatus("no input: no sound server client");
            return name.empty();
        }
        const bool ready = waitReady();
        pa_threaded_mainloop_lock(loop_);
        bool found = name.empty() || !ready || find(name);
        wanted_ = found ? name : std::string();
        sink_ = sink;
        reported_ = "-";  // the next state is told
        dropStream();
        follow();
        pa_threaded_mainloop_unlock(loop_);
        return found;
    }

    std::string current() const override {
        if (!loop_)
            return std::string();
        pa_threaded_mainloop_lock(loop_);
        std::string name = current_;
        pa_threaded_mainloop_unlock(loop_);
        return name;
    }

    void close() override {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        dropStream();
        sink_ = nullptr;
        pa_threaded_mainloop_unlock(loop_);
    }

private:
    // ---- main thread -----------------------------------------------------
    // Until the first list came (at most 3 s: a server that does not answer
    // leaves the list empty).
    bool waitReady() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (;;) {
            pa_threaded_mainloop_lock(loop_);
            const bool ready = ready_;
            pa_threaded_mainloop_unlock(loop_);
            if (ready || std::chrono::steady_clock::now() > until)
                return ready;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // ---- the loop's thread (or under its lock) ---------------------------
    const Known* find(const std::string& name) const {
        for (const Known& k : sources_)
            if (k.info.name == name)
                return &k;
        return nullptr;
    }

    void report(const std::string& line) {
        if (line == reported_)
            return;
        reported_ = line;
        if (sink_)
            sink_->onStatus(line.c_str());
    }

    void connect() {
        ready_ = false;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Qarn Analyzer Live");
        if (!context_) {
            scheduleRetry();
            return;
        }
        pa_context_set_state_callback(context_, &PulseBackend::contextState, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            ready_ = true;  // nothing to wait for: the list is empty
            report("no input: the sound server is not running");
            scheduleRetry();
        }
    }

    void dropContext() {
        if (!context_)
            return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    void scheduleRetry() {
        if (retry_)
            return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        timeval at{};
        pa_gettimeofday(&at);
        pa_timeval_add(&at, 1000000);
        retry_ = api->time_new(api, &at, &PulseBackend::retryDue, this);
    }

    // A second after the server went (or never answered): a new connection.
    static void retryDue(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self) {
        auto* b = static_cast<PulseBackend*>(self);
        api->time_free(e);
        b->retry_ = nullptr;
        b->dropContext();
        b->connect();
    }

    static void contextState(pa_context* c, void* self) {
        auto* b = static_cast<PulseBackend*>(self);
        switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY:
                b->connected_ = true;
                pa_context_set_subscribe_callback(c, &PulseBackend::changed, b);
                if (pa_operation* o = pa_context_subscribe(
                        c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                                               PA_SUBSCRIPTION_MASK_SERVER),
                        nullptr, nullptr))
                    pa_operation_unref(o);
                b->refresh();
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                // The context itself goes at the retry, outside its own callback.
                pa_context_set_subscribe_callback(c, nullptr, nullptr);
                b->dropStream();
                b->queries_.clear();
                b->sources_.clear();
                b->ready_ = true;  // nothing to wait for: the list is empty
                // A retry that finds no server is not news.
                b->report(b->connected_ ? "no input: the sound server has gone away"
                                        : "no input: the sound server is not running");
                b->connected_ = false;
                b->scheduleRetry();
                break;
            default:
                break;
        }
    }

    static void changed(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
        static_cast<PulseBackend*>(self)->refresh();
    }

    // One round of questions: the server's default sink, its monitor and
    // every source. Only the newest round's answers replace the list.
    struct Query {
        PulseBackend* backend = nullptr;
        unsigned id = 0;
        int pending = 2;
        std::vector<Known> sources;
        std::string monitor;
    };

    void refresh() {
        if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY)
            return;
        queries_.push_back(std::make_unique<Query>());
        Query* q = queries_.back().get();
        q->backend = this;
        q->id = ++lastQuery_;
        if (pa_operation* o = pa_context_get_server_info(context_, &PulseBackend::serverInfo, q))
            pa_operation_unref(o);
        else
            --q->pending;
        if (pa_operation* o = pa_context_get_source_info_list(context_, &PulseBackend::sourceInfo, q))
            pa_operation_unref(o);
        else
            --q->pending;
        if (q->pending == 0)
            finish(q);
    }

    static void answered(Query* q) {
        if (--q->pending == 0)
            q->backend->finish(q);
    }

    void finish(Query* q) {
        if (q->id == lastQuery_) {
            // The monitor of the default sink first, then the others in the server's order.
            sources_.clear();
            for (const Known& k : q->sources)
                if (k.info.name == q->monitor)
                    sources_.push_back(k);
            for (const Known& k : q->sources)
                if (k.info.name != q->monitor)
                    sources_.push_back(k);
            defaultMonitor_ = find(q->monitor) ? q->monitor : std::string();
            ready_ = true;
        }
        for (auto i = queries_.begin(); i != queries_.end(); ++i)
            if (i->get() == q) {
                queries_.erase(i);
                break;
            }
        follow();
    }

    static void serverInfo(pa_context* c, const pa_server_info* info, void* query) {
        auto* q = static_cast<Query*>(query);
        if (info && info->default_sink_name && *info->default_sink_name) {
            ++q->pending;
            if (pa_operation* o = pa_context_get_sink_info_by_name(c, info->default_sink_name,
                                                                   &PulseBackend::sinkInfo, q))
                pa_operation_unref(o);
            else
                --q->pending;
        }
        answered(q);
    }

    static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* query) {
        auto* q = static_cast<Query*>(query);
        if (info && info->monitor_source_name)
            q->monitor = info->monitor_source_name;
        if (eol)
            answered(q);
    }

    static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* query) {
        auto* q = static_cast<Query*>(query);
        if (info && info->name) {
            Known k;
            k.info.name = info->name;
            k.info.description = info->description ? info->description : info->name;
            k.format = info->sample_spec;
            k.map = info->channel_map;
            q->sources.push_back(k);
        }
        if (eol)
            answered(q);
    }

    // Opens the stream the choice asks for when it is not open, or says why
    // there is none.
    void follow() {
        if (!sink_ || !context_ || pa_context_get_state(context_) != PA_CONTEXT_READY)
            return;
        const std::string target = wanted_.empty() ? defaultMonitor_ : wanted_;
        const Known* k = target.empty() ? nullptr : find(target);
        if (stream_ && k && current_ == target)
            return;
        dropStream();
        if (!k) {
            if (!wanted_.empty())
                report("no input: " + (lostDescription_.empty() ? wanted_ : lostDescription_) + " is gone");
            else
                report(lostDescription_.empty() ? std::string("no input: there is no output to listen to")
                                                : "no input: " + lostDescription_ + " is gone");
            return;
        }
        openStream(*k);
    }

    void openStream(const Known& k) {
        pa_sample_spec format = k.format;
        format.format = PA_SAMPLE_FLOAT32NE;
        pa_channel_map map = k.map;
        if (!pa_sample_spec_valid(&format)) {
            format.rate = 48000;
            format.channels = 2;
            pa_channel_map_init_stereo(&map);
        }
        stream_ = pa_stream_new(context_, "Qarn Analyzer Live", &format, pa_channel_map_valid(&map) ? &map : nullptr);
        if (!stream_) {
            report("no input: " + k.info.description + " cannot be opened");
            return;
        }
        rate_ = format.rate;
        channels_ = format.channels;
        current_ = k.info.name;
        lostDescription_ = k.info.description;
        pa_stream_set_state_callback(stream_, &PulseBackend::streamState, this);
        pa_stream_set_read_callback(stream_, &PulseBackend::streamRead, this);
        // Small fragments: the picture follows the sound closely.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &format));
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, current_.c_str(), &attr, flags) < 0) {
            dropStream();
            report("no input: " + k.info.description + " cannot be opened");
        }
    }

    void dropStream() {
        if (!stream_)
            return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        current_.clear();
    }

    static void streamState(pa_stream* s, void* self) {
        auto* b = static_cast<PulseBackend*>(self);
        switch (pa_stream_get_state(s)) {
            case PA_STREAM_READY:
                // What the server gives, which may not be what was asked.
                if (const pa_sample_spec* format = pa_stream_get_sample_spec(s)) {
                    b->rate_ = format->rate;
                    b->channels_ = format->channels;
                }
                b->report("");
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                // The source went (its removal event follows, or came first).
                b->dropStream();
                b->report("no input: " + b->lostDescription_ + " is gone");
                b->refresh();
                break;
            default:
                break;
        }
    }

    // The capture path: the sink gets the fragment as it lies in the
    // server's memory; holes are skipped.
    static void streamRead(pa_stream* s, std::size_t, void* self) {
        auto* b = static_cast<PulseBackend*>(self);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                return;
            const std::size_t frameBytes = sizeof(float) * b->channels_;
            if (data && b->sink_ && frameBytes)
                b->sink_->onFrames(static_cast<const float*>(data), static_cast<int>(bytes / frameBytes),
                                   static_cast<int>(b->channels_), static_cast<double>(b->rate_));
            pa_stream_drop(s);
        }
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* retry_ = nullptr;
    SourceSink* sink_ = nullptr;
    // Under the loop's lock.
    bool ready_ = false;
    bool connected_ = false;  // the context was ready since it last failed
    std::vector<Known> sources_;
    std::string defaultMonitor_;
    std::vector<std::unique_ptr<Query>> queries_;  // asked, not all answered
    unsigned lastQuery_ = 0;
    std::string wanted_;           // "" : the default
    std::string current_;          // the open stream's source
    std::string lostDescription_;  // of the last source opened
    std::string reported_ = "-";
    std::uint32_t rate_ = 48000, channels_ = 2;
};

}  // namespace

std::unique_ptr<SourceBackend> makeSourceBackend() {
    return std::make_unique<PulseBackend>();
}

}  // namespace live
