// The microphone of the service backend: OpenAL Soft's capture device, a sine test source, or silence.
#include <AL/al.h>
#include <AL/alc.h>
#include <cstdlib>
#include <cstring>

#include "platform/os/time_source.h"
#include "platform/voice/service/service_local.h"
#include "platform/voice/voice_codec.h"

namespace voice::service {

namespace {
// Delivers microphone or test sound as fixed-size frames of float samples, on the caller's thread
// and only when asked. The constructor settles the kind of source, Start and Stop bracket a
// stretch of talking, and TakeFrames appends the whole frames that have come due since the last
// call. Under a backlog the oldest frames are given up, so the caller has to poll regularly to get
// unbroken sound.
constexpr int kDeviceBufferSamples = wire::kSampleRate;  // one second
constexpr float kToneAmplitude = 0.5f;
}  // namespace

Capture::Capture(const std::string& source) {
    if (source == "device") {
        kind_ = kDevice;
    } else if (source.compare(0, 5, "tone:") == 0) {
        kind_ = kTone;
        toneHz_ = strtod(source.c_str() + 5, nullptr);
    }
}

Capture::~Capture() {
    Stop();
    if (device_)
        alcCaptureCloseDevice(static_cast<ALCdevice*>(device_));
}

void Capture::Start() {
    // ServiceClient calls Start on each pump while transmitting; without this return the tone's
    // clock would restart every time and hardly a frame would come due.
    if (running_)
        return;
    // Set even if the device then fails to open, so another attempt comes only after a Stop and a
    // new Start.
    running_ = true;
    if (kind_ == kDevice) {
        // Opened on first use: a machine without a microphone simply sends nothing.
        if (!device_)
            device_ = alcCaptureOpenDevice(nullptr, wire::kSampleRate, AL_FORMAT_MONO16, kDeviceBufferSamples);
        if (device_)
            alcCaptureStart(static_cast<ALCdevice*>(device_));
    } else if (kind_ == kTone) {
        startSeconds_ = os::MonotonicSeconds();
        framesMade_ = 0;
    }
}

// The device stays open for the next Start; only the destructor closes it.
void Capture::Stop() {
    if (!running_)
        return;
    running_ = false;
    if (kind_ == kDevice && device_)
        alcCaptureStop(static_cast<ALCdevice*>(device_));
}

void Capture::TakeFrames(std::vector<std::vector<float>>* frames, int maxFrames) {
    if (!running_ || maxFrames <= 0)
        return;
    if (kind_ == kDevice) {
        if (!device_)
            return;
        auto* device = static_cast<ALCdevice*>(device_);
        ALCint available = 0;
        alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &available);
        int16_t pcm[wire::kFrameSamples];
        // n counts the frames still waiting, this one included. With 30 waiting and maxFrames 25,
        // those at n = 30 to 26 are read and discarded and the last 25 are kept. Samples short of
        // a whole frame stay in the device.
        for (int n = available / wire::kFrameSamples; n > 0; --n) {
            alcCaptureSamples(device, pcm, wire::kFrameSamples);
            if (n > maxFrames)
                continue;  // too late to send: only the newest frames go out
            std::vector<float>& frame = frames->emplace_back(wire::kFrameSamples);
            for (int i = 0; i < wire::kFrameSamples; ++i)
                frame[static_cast<size_t>(i)] = pcm[i] / 32768.0f;
        }
        return;
    }
    if (kind_ != kTone)
        return;
    // As many frames as real time has made since the start.
    const double elapsed = os::MonotonicSeconds() - startSeconds_;
    // Counted from the start rather than from the last call, so the rounding down to whole frames
    // does not add up over time.
    const int64_t due = static_cast<int64_t>(elapsed * wire::kSampleRate) / wire::kFrameSamples;
    int64_t missing = due - framesMade_;
    // Skipped frames count as made, or they would come due again next time. With due = 40,
    // framesMade_ = 10 and a cap of 25, framesMade_ goes to 15 and the loop brings it to 40.
    if (missing > maxFrames) {
        framesMade_ += missing - maxFrames;
        missing = maxFrames;
    }
    for (; missing > 0; --missing, ++framesMade_) {
        std::vector<float>& frame = frames->emplace_back(wire::kFrameSamples);
        // The phase is kept in the object and passed by address, so the sine can carry on across
        // frame borders.
        ToneSamples(frame.data(), wire::kFrameSamples, toneHz_, kToneAmplitude, &phase_);
    }
}

}  // namespace voice::service
