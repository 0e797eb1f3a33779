// The live program's sources on Windows: WASAPI in shared mode. The default
// is loopback capture of the default output ("what the computer plays"),
// followed when the user picks another output; any capture device can be
// chosen instead. Loopback and capture share every step but the flag and the
// endpoint. Everything after open() happens on one capture thread of our own:
// the stream's set-up, the event-driven reads, the conversion to float and
// every reopen; the system's device notifications only wake that thread.
#include <windows.h>
// clang-format off
#include <audioclient.h>
#include <avrt.h>
#include <mmdeviceapi.h>
#include <initguid.h>  // PKEY_Device_FriendlyName is defined here, no library has it
#include <functiondiscoverykeys_devpkey.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "live/source.h"
#include "live/wasapi/sample_format.h"
#include "platform/thread.h"

namespace live {

namespace {

// Source names: what --source and the settings file take.
constexpr char kDefaultName[] = "loopback";  // the default output, whichever it is
constexpr char kLoopbackPrefix[] = "loopback:";
constexpr char kCapturePrefix[] = "capture:";

// Half a second of buffer in the system's 100 ns units: room for a capture
// thread that wakes late on a loaded machine before frames are lost. It
// costs no latency: each packet is read as soon as the device has it.
constexpr REFERENCE_TIME kBufferDuration = 5000000;
// The capture thread looks at the stream at least this often, for systems
// that give loopback streams no events.
constexpr DWORD kPollMs = 10;
constexpr DWORD kRetryMs = 1000;  // a source that cannot be opened is tried again
// An input stream gives packets all the time, silent or not: one that gives
// none this long has lost its device without saying so (as under Wine when
// the sound server's device goes away), and is opened afresh. A loopback
// stream gives none while nothing plays; the program's feed shows that
// silence.
constexpr ULONGLONG kStallMs = 2000;
// drain()'s answer for such a stream.
constexpr HRESULT kStalled = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

enum class Kind { DefaultLoopback, Loopback, Capture };

struct Choice {
    Kind kind = Kind::DefaultLoopback;
    std::wstring id;          // the endpoint, but for the default
    std::string name;         // as current() answers
    std::string description;  // for the status lines
};

std::string utf8(const wchar_t* text) {
    if (!text || !*text)
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 1)
        return {};
    std::wstring out(static_cast<std::size_t>(n - 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
    return out;
}

std::string hresultText(HRESULT hr) {
    const char* what = nullptr;
    switch (hr) {
        case AUDCLNT_E_WRONG_ENDPOINT_TYPE:
            what = "not offered by this device";
            break;
        case AUDCLNT_E_DEVICE_INVALIDATED:
            what = "the device is gone";
            break;
        case AUDCLNT_E_DEVICE_IN_USE:
            what = "the device is in use";
            break;
        case AUDCLNT_E_UNSUPPORTED_FORMAT:
            what = "format not supported";
            break;
        case AUDCLNT_E_SERVICE_NOT_RUNNING:
            what = "the audio service is not running";
            break;
        case AUDCLNT_E_ENDPOINT_CREATE_FAILED:
            what = "the endpoint could not be created";
            break;
        case E_ACCESSDENIED:
            what = "access denied: see the system's privacy settings";
            break;
        case HRESULT_FROM_WIN32(ERROR_NOT_FOUND):
            what = "not found";
            break;
        case E_OUTOFMEMORY:
            what = "out of memory";
            break;
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return what ? std::string(what) + " (" + code + ")" : std::string("error ") + code;
}

// The line for a source that cannot be heard: `problem` when the cause is
// ours to tell, else the system's result.
std::string noInput(const std::string& source, HRESULT hr, const std::string& problem = {}) {
    if (!problem.empty())
        return "no input: " + source + ": " + problem;
    if (hr == kStalled)
        return "no input: nothing comes from " + source;
    if (hr == AUDCLNT_E_DEVICE_INVALIDATED || hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND))
        return "no input: " + source + " is gone";
    return "no input: " + source + ": " + hresultText(hr);
}

// Owns one reference to a COM object.
template <typename T>
class Ref {
public:
    Ref() = default;
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For the calls that hand out a new reference.
    T** out() {
        reset();
        return &p_;
    }
    void** outVoid() { return reinterpret_cast<void**>(out()); }
    void reset() {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// COM for the calling thread, for as long as the object lives. The program's
// main thread may already be in a single-threaded apartment: the calls below
// work there too, so a refusal to change it is no failure.
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

bool makeEnumerator(Ref<IMMDeviceEnumerator>& out) {
    return SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                      out.outVoid()));
}

std::wstring deviceId(IMMDevice* device) {
    LPWSTR id = nullptr;
    if (FAILED(device->GetId(&id)) || !id)
        return {};
    std::wstring out(id);
    CoTaskMemFree(id);
    return out;
}

std::string friendlyName(IMMDevice* device) {
    std::string name;
    Ref<IPropertyStore> props;
    if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, props.out()))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(props->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR)
            name = utf8(value.pwszVal);
        PropVariantClear(&value);
    }
    // One line in --list's NAME<TAB>DESCRIPTION and in the menu.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return name.empty() ? "an unnamed device" : name;
}

// The endpoint `id` when it exists, runs and goes the `flow` way.
bool findActive(IMMDeviceEnumerator* devices, const std::wstring& id, EDataFlow flow, Ref<IMMDevice>& out) {
    if (id.empty() || FAILED(devices->GetDevice(id.c_str(), out.out())))
        return false;
    DWORD state = 0;
    Ref<IMMEndpoint> endpoint;
    EDataFlow actual = eAll;
    if (FAILED(out->GetState(&state)) || state != DEVICE_STATE_ACTIVE ||
        FAILED(out->QueryInterface(__uuidof(IMMEndpoint), endpoint.outVoid())) ||
        FAILED(endpoint->GetDataFlow(&actual)) || actual != flow) {
        out.reset();
        return false;
    }
    return true;
}

std::wstring defaultId(IMMDeviceEnumerator* devices, EDataFlow flow) {
    Ref<IMMDevice> device;
    if (FAILED(devices->GetDefaultAudioEndpoint(flow, eConsole, device.out())))
        return {};
    return deviceId(device.get());
}

// Wakes the capture thread when devices come, go or change roles. Called on
// the system's threads; it only sets an event (its own duplicate handle, so
// a late call never meets a closed one).
class DeviceWatch final : public IMMNotificationClient {
public:
    explicit DeviceWatch(HANDLE change) {
        DuplicateHandle(GetCurrentProcess(), change, GetCurrentProcess(), &change_, 0, FALSE, DUPLICATE_SAME_ACCESS);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = InterlockedDecrement(&refs_);
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
            *out = static_cast<IMMNotificationClient*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return wake(); }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return wake(); }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return wake(); }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole role, LPCWSTR) override {
        return role == eConsole ? wake() : S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    ~DeviceWatch() {
        if (change_)
            CloseHandle(change_);
    }
    HRESULT wake() {
        if (change_)
            SetEvent(change_);
        return S_OK;
    }
    LONG refs_ = 1;
    HANDLE change_ = nullptr;
};

// One running stream of one endpoint. Capture thread.
struct Stream {
    Ref<IAudioClient> client;
    Ref<IAudioCaptureClient> capture;
    wasapi::SampleFormat format;
    std::vector<float> buffer;  // sized at set-up: the reads never allocate
    int bufferFrames = 0;
    std::wstring deviceId;
    std::string description;
    bool loopback = false;

    bool running() const { return static_cast<bool>(capture); }
    void stop() {
        if (client)
            client->Stop();
        capture.reset();
        client.reset();
    }
};

// Sets up and starts `s` on `device`: loopback of an output, or capture of
// an input. Returns the failing call's result, with `problem` for a format
// we cannot read. Capture thread; allocates the stream's buffer.
HRESULT startStream(IMMDevice* device, bool loopback, HANDLE event, Stream& s, std::string& problem) {
    s.stop();
    s.deviceId = deviceId(device);
    s.description = friendlyName(device);
    s.loopback = loopback;
    WAVEFORMATEX* mix = nullptr;
    // Loopback streams gave no events before Windows 10: then the thread's
    // poll does the work alone.
    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | (loopback ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0);
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < 2; ++attempt) {
        s.client.reset();
        if (mix)
            CoTaskMemFree(mix);
        mix = nullptr;
        hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, s.client.outVoid());
        if (SUCCEEDED(hr))
            hr = s.client->GetMixFormat(&mix);
        if (SUCCEEDED(hr) && !mix)
            hr = E_POINTER;
        if (FAILED(hr))
            break;
        s.format =
            wasapi::parseWaveFormat(reinterpret_cast<const unsigned char*>(mix), sizeof(WAVEFORMATEX) + mix->cbSize);
        if (s.format.kind == wasapi::SampleKind::Unsupported) {
            problem = s.format.problem;
            hr = AUDCLNT_E_UNSUPPORTED_FORMAT;
            break;
        }
        hr = s.client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferDuration, 0, mix, nullptr);
        if (SUCCEEDED(hr) || !loopback || !(flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK))
            break;
        flags &= ~AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    }
    if (mix)
        CoTaskMemFree(mix);
    UINT32 frames = 0;
    if (SUCCEEDED(hr) && (flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK))
        hr = s.client->SetEventHandle(event);
    if (SUCCEEDED(hr))
        hr = s.client->GetBufferSize(&frames);
    if (SUCCEEDED(hr) && frames == 0)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr))
        hr = s.client->GetService(__uuidof(IAudioCaptureClient), s.capture.outVoid());
    if (SUCCEEDED(hr)) {
        s.bufferFrames = static_cast<int>(frames);
        s.buffer.assign(static_cast<std::size_t>(frames) * s.format.channels, 0.0f);
        hr = s.client->Start();
    }
    if (FAILED(hr))
        s.stop();
    return hr;
}

// What open() hands the capture thread, and how close() stops it. Created
// and destroyed on the main thread; the capture thread reads it.
struct Session {
    SourceSink* sink = nullptr;
    Choice choice;
    HANDLE stop = nullptr;    // manual reset: close() sets it
    HANDLE change = nullptr;  // auto reset: a device came, went or changed roles
    HANDLE audio = nullptr;   // auto reset: the stream has a packet
    platform::Thread thread;

    Session() {
        stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        change = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        audio = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~Session() {
        for (HANDLE h : {stop, change, audio})
            if (h)
                CloseHandle(h);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// The capture thread's work: opens the chosen source (falling back from a
// loopback that fails to the default input), reads it, and reopens it after
// a loss or a change of the default. Capture thread only.
class Capture {
public:
    explicit Capture(Session& session) : s_(session) {}

    void run() {
        if (!makeEnumerator(devices_)) {
            report("no input: the system's audio devices cannot be reached");
            WaitForSingleObject(s_.stop, INFINITE);
            return;
        }
        watch_ = new DeviceWatch(s_.change);
        if (FAILED(devices_->RegisterEndpointNotificationCallback(watch_))) {
            watch_->Release();
            watch_ = nullptr;
        }
        const HANDLE waits[] = {s_.stop, s_.change, s_.audio};
        for (;;) {
            if (!stream_.running()) {
                open();
                if (!stream_.running()) {
                    if (WaitForMultipleObjects(2, waits, FALSE, kRetryMs) == WAIT_OBJECT_0)
                        break;
                    continue;
                }
            }
            DWORD woke = WaitForMultipleObjects(3, waits, FALSE, kPollMs);
            if (woke == WAIT_OBJECT_0)
                break;
            if (woke == WAIT_OBJECT_0 + 1 && defaultMoved()) {
                stream_.stop();
                continue;
            }
            HRESULT hr = drain();
            if (FAILED(hr)) {
                stream_.stop();
                report(noInput(stream_.description, hr));
            }
        }
        stream_.stop();
        if (watch_) {
            devices_->UnregisterEndpointNotificationCallback(watch_);
            watch_->Release();
        }
    }

private:
    // Hands a status line on when it differs from the last one.
    void report(const std::string& line) {
        if (line == reported_)
            return;
        reported_ = line;
        s_.sink->onStatus(line.c_str());
    }

    void open() {
        std::string problem;
        HRESULT hr = S_OK;
        const Choice& c = s_.choice;
        fallback_ = false;
        if (c.kind == Kind::Capture) {
            Ref<IMMDevice> device;
            if (!findActive(devices_.get(), c.id, eCapture, device)) {
                report(noInput(c.description, AUDCLNT_E_DEVICE_INVALIDATED));
                return;
            }
            hr = startStream(device.get(), false, s_.audio, stream_, problem);
            if (FAILED(hr)) {
                report(noInput(c.description, hr, problem));
                return;
            }
            started("");
            return;
        }
        Ref<IMMDevice> output;
        bool found = c.kind == Kind::DefaultLoopback
                         ? SUCCEEDED(devices_->GetDefaultAudioEndpoint(eRender, eConsole, output.out()))
                         : findActive(devices_.get(), c.id, eRender, output);
        if (!found) {
            report(c.kind == Kind::DefaultLoopback ? "no input: there is no output to listen to"
                                                   : noInput(c.description, AUDCLNT_E_DEVICE_INVALIDATED));
            return;
        }
        std::wstring outputId = deviceId(output.get());
        // A loopback that failed is tried again only on another output.
        if (outputId != failedLoopback_) {
            hr = startStream(output.get(), true, s_.audio, stream_, problem);
            if (SUCCEEDED(hr)) {
                started("");
                return;
            }
            failedLoopback_ = outputId;
            loopbackProblem_ = "cannot record what " + friendlyName(output.get()) +
                               " plays: " + (problem.empty() ? hresultText(hr) : problem);
        }
        Ref<IMMDevice> input;
        if (FAILED(devices_->GetDefaultAudioEndpoint(eCapture, eConsole, input.out()))) {
            report("no input: " + loopbackProblem_ + ", and there is no input device");
            return;
        }
        problem.clear();
        hr = startStream(input.get(), false, s_.audio, stream_, problem);
        if (FAILED(hr)) {
            report("no input: " + loopbackProblem_ + ", nor " + friendlyName(input.get()) + ": " +
                   (problem.empty() ? hresultText(hr) : problem));
            return;
        }
        fallback_ = true;
        started(loopbackProblem_ + "; listening to " + stream_.description + " instead");
        report(runningLine_);
    }

    // `line` is reported once an input's frames come ("", or what stands in
    // for the choice): until then the last problem stays up. A loopback
    // stream is quiet while nothing plays, so its start is enough.
    void started(const std::string& line) {
        runningLine_ = line;
        quietSince_ = GetTickCount64();
        if (stream_.loopback)
            report(line);
    }

    // Whether the default source now means another endpoint than the one
    // the stream reads.
    bool defaultMoved() {
        if (s_.choice.kind != Kind::DefaultLoopback)
            return false;
        std::wstring output = defaultId(devices_.get(), eRender);
        if (!fallback_)
            return output != stream_.deviceId;
        return output != failedLoopback_ || defaultId(devices_.get(), eCapture) != stream_.deviceId;
    }

    // Hands every packet waiting in the stream to the sink. No allocation,
    // no lock.
    HRESULT drain() {
        bool got = false;
        for (;;) {
            UINT32 packet = 0;
            HRESULT hr = stream_.capture->GetNextPacketSize(&packet);
            if (FAILED(hr))
                return hr;
            if (packet == 0)
                break;
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            hr = stream_.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
            if (hr == AUDCLNT_S_BUFFER_EMPTY)
                break;
            if (FAILED(hr))
                return hr;
            deliver((flags & AUDCLNT_BUFFERFLAGS_SILENT) ? nullptr : data, static_cast<int>(frames));
            hr = stream_.capture->ReleaseBuffer(frames);
            if (FAILED(hr))
                return hr;
            got = true;
        }
        ULONGLONG now = GetTickCount64();
        if (got) {
            quietSince_ = now;
            if (reported_ != runningLine_)
                report(runningLine_);
        } else if (!stream_.loopback && now - quietSince_ >= kStallMs) {
            return kStalled;
        }
        return S_OK;
    }

    // Converts `frames` frames at `data` (silence for null) in pieces that
    // fit the buffer.
    void deliver(const BYTE* data, int frames) {
        const int channels = stream_.format.channels;
        const double rate = stream_.format.rate;
        while (frames > 0) {
            int n = frames < stream_.bufferFrames ? frames : stream_.bufferFrames;
            float* out = stream_.buffer.data();
            if (data) {
                wasapi::convertToFloat(stream_.format, data, n, out);
                data += static_cast<std::size_t>(n) * stream_.format.blockAlign;
            } else {
                std::fill(out, out + static_cast<std::size_t>(n) * channels, 0.0f);
            }
            s_.sink->onFrames(out, n, channels, rate);
            frames -= n;
        }
    }

    Session& s_;
    Ref<IMMDeviceEnumerator> devices_;
    DeviceWatch* watch_ = nullptr;
    Stream stream_;
    std::string reported_;         // "" while the source runs as chosen
    std::string runningLine_;      // what to report while the stream gives frames
    bool fallback_ = false;        // the default input in place of a loopback
    std::wstring failedLoopback_;  // the output whose loopback failed
    std::string loopbackProblem_;
    ULONGLONG quietSince_ = 0;  // the last packet, or the stream's start
};

void captureMain(void* arg) {
    auto& session = *static_cast<Session*>(arg);
    platform::setCurrentThreadName("Qarn live capture");
    ComScope com;
    DWORD task = 0;
    HANDLE mmcss = AvSetMmThreadCharacteristicsW(L"Audio", &task);
    Capture(session).run();
    if (mmcss)
        AvRevertMmThreadCharacteristics(mmcss);
}

// The seam's calls, all on the program's main thread; open and close start
// and join the capture thread.
class WasapiBackend final : public SourceBackend {
public:
    ~WasapiBackend() override { close(); }

    // The default output's loopback first, then each output's, then the inputs.
    std::vector<SourceInfo> list() override {
        ComScope com;
        std::vector<SourceInfo> out;
        Ref<IMMDeviceEnumerator> devices;
        if (!makeEnumerator(devices)) {
            out.push_back({kDefaultName, "What the computer plays"});
            return out;
        }
        Ref<IMMDevice> output;
        if (SUCCEEDED(devices->GetDefaultAudioEndpoint(eRender, eConsole, output.out())))
            out.push_back({kDefaultName, "What the computer plays (" + friendlyName(output.get()) + ")"});
        else
            out.push_back({kDefaultName, "What the computer plays (no output now)"});
        for (EDataFlow flow : {eRender, eCapture}) {
            Ref<IMMDeviceCollection> all;
            UINT count = 0;
            if (FAILED(devices->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, all.out())) ||
                FAILED(all->GetCount(&count)))
                continue;
            for (UINT i = 0; i < count; ++i) {
                Ref<IMMDevice> device;
                if (FAILED(all->Item(i, device.out())))
                    continue;
                std::string id = utf8(deviceId(device.get()).c_str());
                if (id.empty())
                    continue;
                if (flow == eRender)
                    out.push_back({kLoopbackPrefix + id, "What " + friendlyName(device.get()) + " plays"});
                else
                    out.push_back({kCapturePrefix + id, friendlyName(device.get())});
            }
        }
        return out;
    }

    bool open(const std::string& name, SourceSink* sink) override {
        close();
        if (!sink)
            return false;
        auto session = std::make_unique<Session>();
        if (!session->stop || !session->change || !session->audio)
            return false;
        bool found = resolve(name, session->choice);
        if (!found)
            resolve("", session->choice);
        session->sink = sink;
        if (!session->thread.start(captureMain, session.get()))
            return false;
        current_ = session->choice.name;
        session_ = std::move(session);
        return found;
    }

    std::string current() const override { return current_; }

    void close() override {
        if (!session_)
            return;
        SetEvent(session_->stop);
        session_->thread.join();
        session_.reset();
        current_.clear();
    }

private:
    // The choice `name` stands for when it names a source that exists now.
    static bool resolve(const std::string& name, Choice& out) {
        out = Choice{};
        out.name = kDefaultName;
        out.description = "what the computer plays";
        if (name.empty() || name == kDefaultName)
            return true;
        EDataFlow flow;
        std::size_t prefix;
        if (name.compare(0, sizeof kLoopbackPrefix - 1, kLoopbackPrefix) == 0) {
            flow = eRender;
            prefix = sizeof kLoopbackPrefix - 1;
        } else if (name.compare(0, sizeof kCapturePrefix - 1, kCapturePrefix) == 0) {
            flow = eCapture;
            prefix = sizeof kCapturePrefix - 1;
        } else {
            return false;
        }
        ComScope com;
        Ref<IMMDeviceEnumerator> devices;
        Ref<IMMDevice> device;
        std::wstring id = wide(name.substr(prefix));
        if (!makeEnumerator(devices) || !findActive(devices.get(), id, flow, device))
            return false;
        out.kind = flow == eRender ? Kind::Loopback : Kind::Capture;
        out.id = id;
        out.name = name;
        out.description =
            flow == eRender ? "what " + friendlyName(device.get()) + " plays" : friendlyName(device.get());
        return true;
    }

    std::unique_ptr<Session> session_;
    std::string current_;
};

}  // namespace

std::unique_ptr<SourceBackend> makeSourceBackend() {
    return std::make_unique<WasapiBackend>();
}

}  // namespace live
