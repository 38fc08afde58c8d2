// kestrune-soak: hours of audio through a plug-in library, simulated as fast as it runs.
//
// Two instances of the plug-in get the same random block sizes, the same automation of every
// parameter in every block, the same program and sample-rate changes and the same drum-like
// input, except that the soaked instance also gets bursts of NaN, infinities, 1e30 and
// subnormal samples where its twin gets silence. The soak checks that
//   - the soaked instance's output is finite wherever its input is finite, whatever came before;
//   - once a burst is over, the soaked instance soon agrees with its twin again (its state
//     recovers); the longest recovery is reported and must stay below a bound;
//   - memory does not grow after a warm-up (resident set size, and heap blocks obtained with
//     operator new and not given back).
// The seed comes from --seed, else KESTRUNE_SOAK_SEED, else the clock; it is printed so that a
// failing run can be repeated.
#include "PluginHost.h"
#include "tests/host/CountedAllocations.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using kestrune::render::LoadedPlugin;

// The sanitizers keep freed memory in quarantine and map shadow memory as it is touched, so the
// resident set says nothing about the plug-in there; only the heap blocks are judged.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSetJudged = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kResidentSetJudged = false;
#else
constexpr bool kResidentSetJudged = true;
#endif
#else
constexpr bool kResidentSetJudged = true;
#endif

struct Options {
    std::string plugin;
    double seconds = 3600.0;
    uint64_t seed = 0;
    bool seedGiven = false;
    double recoveryLimit = 10.0; // seconds of audio
    int32_t maxBlock = 4096;
    double rssSlackKiB = 512.0;
};

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: kestrune-soak PLUGIN [--seconds S] [--seed N] [--recovery-limit S]\n"
                 "                    [--max-block N] [--rss-slack KIB]\n"
                 "  PLUGIN              the plug-in library to soak\n"
                 "  --seconds S         seconds of audio to simulate (default 3600)\n"
                 "  --seed N            random seed (default: KESTRUNE_SOAK_SEED, else the clock)\n"
                 "  --recovery-limit S  longest allowed recovery after a burst, in seconds of\n"
                 "                      audio (default 10)\n"
                 "  --max-block N       largest block in frames (default 4096)\n"
                 "  --rss-slack KIB     allowed growth of the resident set after warm-up (default "
                 "512)\n");
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&](double& out) {
            if (i + 1 >= argc) {
                return false;
            }
            char* end = nullptr;
            out = std::strtod(argv[++i], &end);
            return end && *end == '\0';
        };
        double number = 0.0;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (arg == "--seconds") {
            if (!next(number) || !(number > 0.0)) {
                return false;
            }
            options.seconds = number;
        } else if (arg == "--seed") {
            if (i + 1 >= argc) {
                return false;
            }
            options.seed = std::strtoull(argv[++i], nullptr, 10);
            options.seedGiven = true;
        } else if (arg == "--recovery-limit") {
            if (!next(number) || !(number > 0.0)) {
                return false;
            }
            options.recoveryLimit = number;
        } else if (arg == "--max-block") {
            if (!next(number) || number < 1.0 || number > 65536.0) {
                return false;
            }
            options.maxBlock = static_cast<int32_t>(number);
        } else if (arg == "--rss-slack") {
            if (!next(number) || number < 0.0) {
                return false;
            }
            options.rssSlackKiB = number;
        } else if (!arg.empty() && arg[0] != '-' && options.plugin.empty()) {
            options.plugin = arg;
        } else {
            return false;
        }
    }
    return !options.plugin.empty();
}

long residentKiB() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) {
        return -1;
    }
    long size = 0;
    long resident = 0;
    const int read = std::fscanf(file, "%ld %ld", &size, &resident);
    std::fclose(file);
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// ---- the burst kinds ----

enum BurstKind {
    kNaN,
    kPlusInf,
    kMinusInf,
    kMixedInf,
    kHuge,
    kMinusHuge,
    kHugeNoise,
    kSubnormal,
    kEverything,
    kBurstKinds
};

const char* const kBurstNames[kBurstKinds] = {"NaN",   "+inf",       "-inf",      "+-inf", "1e30",
                                              "-1e30", "1e30 noise", "subnormal", "mixed"};

// ---- the input: drum-like hits over quiet noise, now and then a held tone ----

class Source {
public:
    explicit Source(uint64_t seed) : noise(seed | 1u) {}

    // One frame of input for up to two channels.
    void next(float& left, float& right, double rate) {
        if (--untilHit <= 0) {
            hitLevel = static_cast<float>(std::pow(10.0, -40.0 * uniform() / 20.0));
            hitDecay = std::exp(-1.0 / ((0.005 + 0.3 * uniform()) * rate));
            hitEnvelope = 1.0;
            untilHit = static_cast<long>((0.08 + 0.5 * uniform()) * rate);
        }
        if (--untilScene <= 0) {
            floorLevel = std::pow(10.0, (-80.0 + 40.0 * uniform()) / 20.0);
            toneLevel = uniform() < 0.3 ? std::pow(10.0, (-50.0 + 40.0 * uniform()) / 20.0) : 0.0;
            toneStep = 2.0 * 3.14159265358979 * (40.0 + 2000.0 * uniform()) / rate;
            untilScene = static_cast<long>((2.0 + 10.0 * uniform()) * rate);
        }
        hitEnvelope *= hitDecay;
        tonePhase += toneStep;
        if (tonePhase > 6.283185307179586) {
            tonePhase -= 6.283185307179586;
        }
        const double common = hitLevel * hitEnvelope * bipolar() + toneLevel * std::sin(tonePhase);
        left = static_cast<float>(common + floorLevel * bipolar());
        right = static_cast<float>(0.8 * common + floorLevel * bipolar());
    }

private:
    double uniform() {
        noise ^= noise << 13;
        noise ^= noise >> 7;
        noise ^= noise << 17;
        return static_cast<double>(noise >> 11) * (1.0 / 9007199254740992.0);
    }
    double bipolar() { return 2.0 * uniform() - 1.0; }

    uint64_t noise;
    long untilHit = 1;
    long untilScene = 1;
    double hitLevel = 0.0;
    double hitDecay = 0.0;
    double hitEnvelope = 0.0;
    double floorLevel = 1e-3;
    double toneLevel = 0.0;
    double toneStep = 0.0;
    double tonePhase = 0.0;
};

// ---- the run ----

struct Burst {
    BurstKind kind = kNaN;
    long long start = 0; // first frame
    long long end = 0;   // frame after the last
    unsigned channels = 1;
    double density = 1.0; // share of the frames in the burst that are replaced
};

struct KindFigures {
    int count = 0;
    long long longestRecovery = 0; // frames
    double longestRecoveryMs = 0.0;
    int notRecovered = 0;
    int relapses = 0; // differences that came back after the output had recovered
};

class Soak {
public:
    explicit Soak(const Options& options) : options(options), rng(options.seed) {}

    int run() {
        std::string error;
        if (!soaked.load(options.plugin, error) || !twin.load(options.plugin, error)) {
            std::fprintf(stderr, "kestrune-soak: %s\n", error.c_str());
            return 2;
        }
        channels = std::min(soaked.inputCount(), 2);
        outputs = soaked.outputCount();
        if (channels < 1 || outputs < 1 || outputs > 8 || soaked.inputCount() > 8) {
            std::fprintf(stderr, "kestrune-soak: the soak drives plug-ins with 1 or 2 inputs\n");
            return 2;
        }
        std::printf("kestrune-soak: %s, seed %llu, %.0f s of audio, %d in / %d out, "
                    "%d parameters, %d programs\n",
                    options.plugin.c_str(), static_cast<unsigned long long>(options.seed),
                    options.seconds, soaked.inputCount(), outputs, soaked.paramCount(),
                    soaked.programCount());
        std::fflush(stdout);

        for (int i = 0; i < soaked.inputCount(); ++i) {
            soakIn.emplace_back(static_cast<std::size_t>(options.maxBlock), 0.0f);
            twinIn.emplace_back(static_cast<std::size_t>(options.maxBlock), 0.0f);
        }
        for (int i = 0; i < outputs; ++i) {
            soakOut.emplace_back(static_cast<std::size_t>(options.maxBlock), 0.0f);
            twinOut.emplace_back(static_cast<std::size_t>(options.maxBlock), 0.0f);
        }
        for (int i = 0; i < soaked.inputCount(); ++i) {
            soakInPointers.push_back(soakIn[i].data());
            twinInPointers.push_back(twinIn[i].data());
        }
        for (int i = 0; i < outputs; ++i) {
            soakOutPointers.push_back(soakOut[i].data());
            twinOutPointers.push_back(twinOut[i].data());
        }

        for (LoadedPlugin* plugin : {&soaked, &twin}) {
            plugin->open();
        }
        changeRate(48000.0f);
        rateChanges = 0; // the host's start, not a change
        takeProgramValues();
        scheduleBurst(0);
        nextProgramChange = frames(uniform(20.0, 90.0));
        nextRateChange = frames(uniform(60.0, 240.0));

        const auto started = std::chrono::steady_clock::now();
        double audioSeconds = 0.0;
        const double warmUp = std::min(60.0, options.seconds / 4.0);
        warmUpSeconds = warmUp;
        double nextProgress = 600.0;
        while (audioSeconds < options.seconds) {
            int32_t frames = blockSize();
            block(frames);
            audioSeconds += frames / rate;
            if (!warmedUp && audioSeconds >= warmUp) {
                warmedUp = true;
                rssWarm = residentKiB();
                heapWarm = allocations.live();
            }
            if (rssHalf < 0 && audioSeconds >= options.seconds / 2.0) {
                rssHalf = residentKiB();
            }
            if (warmedUp && blocks % 256 == 0) {
                rssPeak = std::max(rssPeak, residentKiB());
            }
            if (audioSeconds >= nextProgress) {
                nextProgress += 600.0;
                std::printf("  %6.0f s of audio, %4.0f s wall, %d bursts, longest recovery %.1f "
                            "ms, %lld non-finite outputs\n",
                            audioSeconds, wallSince(started), burstCount, longestRecoveryMs(),
                            nonFiniteOutputs);
                std::fflush(stdout);
            }
        }
        finishRecovery(position, true);
        const double wall = wallSince(started);
        const long rssEnd = residentKiB();
        rssPeak = std::max(rssPeak, rssEnd);
        const long heapEnd = allocations.live();
        return report(audioSeconds, wall, rssEnd, heapEnd);
    }

private:
    // ---- random choices ----
    double uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(rng);
    }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }
    long long frames(double seconds) const { return static_cast<long long>(seconds * rate); }

    int32_t blockSize() {
        const double pick = uniform(0.0, 1.0);
        if (pick < 0.05) {
            return 1 + static_cast<int32_t>(uniform(0.0, 16.0));
        }
        if (pick < 0.10) {
            return options.maxBlock;
        }
        // Mostly between 32 and the largest block, evenly in the logarithm.
        const double low = std::log(std::min(32.0, static_cast<double>(options.maxBlock)));
        const double high = std::log(static_cast<double>(options.maxBlock));
        return std::clamp(static_cast<int32_t>(std::exp(uniform(low, high))), 1, options.maxBlock);
    }

    // ---- host actions, the same for both instances ----
    void changeRate(float newRate) {
        secondsBefore += (position - rateSince) / rate;
        rateSince = position;
        rate = newRate;
        for (LoadedPlugin* plugin : {&soaked, &twin}) {
            plugin->switchOn(false);
            plugin->setSampleRate(newRate);
            plugin->setBlockSize(options.maxBlock);
            plugin->switchOn(true);
        }
        ++rateChanges;
    }

    // Fresh instances in the current program and sample rate; the next block's automation sets
    // every parameter. One at a time, so that the library stays loaded.
    void renew() {
        const int32_t program = soaked.currentProgram();
        for (LoadedPlugin* plugin : {&soaked, &twin}) {
            std::string error;
            plugin->unload();
            if (!plugin->load(options.plugin, error)) {
                std::fprintf(stderr, "kestrune-soak: %s\n", error.c_str());
                std::exit(2);
            }
            plugin->open();
            plugin->setSampleRate(static_cast<float>(rate));
            plugin->setBlockSize(options.maxBlock);
            plugin->switchOn(true);
            plugin->selectProgram(program);
        }
        ++renewals;
    }

    void takeProgramValues() {
        const int params = soaked.paramCount();
        lanes.assign(static_cast<std::size_t>(params), Lane{});
        for (int i = 0; i < params; ++i) {
            lanes[i].value = soaked.paramValue(i);
            lanes[i].target = lanes[i].value;
        }
    }

    // Every parameter drifts towards a target of its own, sometimes jumps, and is written to
    // both instances in every block.
    void automate(int32_t frameCount) {
        const double seconds = frameCount / rate;
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            Lane& lane = lanes[i];
            if (chance(0.002)) {
                lane.value = static_cast<float>(uniform(0.0, 1.0));
            }
            if (std::fabs(lane.value - lane.target) < 1e-6f) {
                lane.target = static_cast<float>(uniform(0.0, 1.0));
                lane.speed = uniform(0.01, 2.0); // per second
            }
            const double step = lane.speed * seconds;
            const double distance = lane.target - lane.value;
            lane.value = std::fabs(distance) <= step
                             ? lane.target
                             : static_cast<float>(lane.value + std::copysign(step, distance));
            for (LoadedPlugin* plugin : {&soaked, &twin}) {
                plugin->setParamValue(static_cast<int32_t>(i), lane.value);
            }
        }
    }

    void hostEvents() {
        // A burst is judged once the limit's time of sane input has passed. When it changed the
        // output at all, both instances are replaced by fresh ones in the same settings, so that
        // the next burst starts from equal states and is judged on its own (a state that
        // recovered in its output may still hold something of the burst). A burst that left the
        // output untouched keeps the pair, which then lives on for as long as that holds; a
        // difference that shows later is that burst's relapse. (A sample-rate change would not
        // make the pair equal: it leaves the detector's hold count and short release factor.)
        if (lastBurst && position >= lastBurst->end + frames(options.recoveryLimit)) {
            const BurstKind kind = lastBurst->kind;
            judgedSecond = lastBurstSecond;
            if (finishRecovery(position) > 0) {
                renewPending = true;
            } else {
                judgedKind = kind;
            }
        }
        if (renewPending) {
            renew();
            renewPending = false;
            judgedKind.reset();
        }
        if (position >= nextProgramChange && soaked.programCount() > 0) {
            const int program = static_cast<int>(uniform(0.0, soaked.programCount()));
            for (LoadedPlugin* plugin : {&soaked, &twin}) {
                plugin->selectProgram(std::min(program, soaked.programCount() - 1));
            }
            takeProgramValues();
            ++programChanges;
            nextProgramChange = position + frames(uniform(20.0, 90.0));
        }
        // A rate change clears the state of both instances; it waits until the last burst has
        // had its time to recover, so that it cannot hide a recovery that never comes.
        const bool recoveryOpen = burstActive() || lastBurst.has_value();
        if (position >= nextRateChange && !recoveryOpen) {
            static const float rates[] = {22050.0f, 44100.0f, 48000.0f,
                                          88200.0f, 96000.0f, 192000.0f};
            const float newRate = rates[static_cast<int>(uniform(0.0, 6.0)) % 6];
            // Frame positions stay counted in frames; the times ahead are rescaled.
            const double scale = newRate / rate;
            const long long length = nextBurst.end - nextBurst.start;
            nextBurst.start =
                position + static_cast<long long>((nextBurst.start - position) * scale);
            nextBurst.end = nextBurst.start + std::max(1LL, static_cast<long long>(length * scale));
            nextProgramChange =
                position + static_cast<long long>((nextProgramChange - position) * scale);
            changeRate(newRate);
            nextRateChange = position + frames(uniform(60.0, 240.0));
        }
    }

    // ---- bursts ----
    bool burstActive() const { return position >= nextBurst.start && position < nextBurst.end; }

    double secondsAt(long long at) const { return secondsBefore + (at - rateSince) / rate; }

    void scheduleBurst(long long after) {
        Burst burst;
        // The kinds take turns from a random first one, so that a short run meets them all.
        if (scheduledBursts++ == 0) {
            firstKind = static_cast<int>(uniform(0.0, kBurstKinds)) % kBurstKinds;
        }
        burst.kind = static_cast<BurstKind>((firstKind + scheduledBursts - 1) % kBurstKinds);
        // Each burst gets more than the recovery limit of sane input before the next.
        const double limit = options.recoveryLimit;
        burst.start = after + frames(uniform(limit + 1.0, 2.0 * limit + 10.0));
        const double length = uniform(0.0, 1.0);
        long long frameCount = 1;
        if (length > 0.2) {
            frameCount = 1 + frames(length < 0.6 ? uniform(0.0, 0.01) : uniform(0.01, 0.5));
        }
        burst.end = burst.start + frameCount;
        burst.channels = channels == 1 ? 1u : 1u + static_cast<unsigned>(uniform(0.0, 3.0)) % 3u;
        burst.density = chance(0.3) ? uniform(0.05, 0.5) : 1.0;
        nextBurst = burst;
    }

    float burstSample(BurstKind kind) {
        const float inf = std::numeric_limits<float>::infinity();
        switch (kind) {
        case kNaN:
            return std::numeric_limits<float>::quiet_NaN();
        case kPlusInf:
            return inf;
        case kMinusInf:
            return -inf;
        case kMixedInf:
            return chance(0.5) ? inf : -inf;
        case kHuge:
            return 1e30f;
        case kMinusHuge:
            return -1e30f;
        case kHugeNoise:
            return static_cast<float>(1e30 * uniform(-1.0, 1.0));
        case kSubnormal: {
            // Between the smallest subnormal and the smallest normal float, either sign.
            const float magnitude = std::ldexp(static_cast<float>(uniform(0.0, 1.0)), -126);
            return chance(0.5) ? magnitude : -magnitude;
        }
        default:
            return burstSample(
                static_cast<BurstKind>(static_cast<int>(uniform(0.0, kEverything)) % kEverything));
        }
    }

    // The recovery after the last burst ends with the frame before `until`. At the end of the
    // run a burst that has not had the limit's time yet is not judged.
    // Answers the frames the output took to recover.
    long long finishRecovery(long long until, bool endOfRun = false) {
        if (!lastBurst) {
            return 0;
        }
        if (endOfRun && until - lastBurst->end <= frames(options.recoveryLimit) &&
            lastDisagreement >= until - 1) {
            std::printf("  the last burst (%s) was still recovering when the run ended\n",
                        kBurstNames[lastBurst->kind]);
            lastBurst.reset();
            return 0;
        }
        KindFigures& figures = kinds[lastBurst->kind];
        const long long recovery =
            lastDisagreement >= lastBurst->end ? lastDisagreement - lastBurst->end + 1 : 0;
        const double ms = 1000.0 * recovery / lastBurstRate;
        if (recovery > figures.longestRecovery) {
            figures.longestRecovery = recovery;
            figures.longestRecoveryMs = ms;
        }
        if (lastDisagreement >= until - 1 && recovery > 0) {
            ++figures.notRecovered; // disagreeing up to the end of the time it had
            if (notRecoveredShown++ < 5) {
                std::printf("  not recovered: %s burst of %lld frames at %.2f s, still differing "
                            "%.1f s after it\n",
                            kBurstNames[lastBurst->kind], lastBurst->end - lastBurst->start,
                            lastBurstSecond, recovery / lastBurstRate);
            }
        }
        lastBurst.reset();
        return recovery;
    }

    // ---- one block ----
    void block(int32_t frameCount) {
        hostEvents();
        automate(frameCount);

        const std::size_t n = static_cast<std::size_t>(frameCount);
        for (std::size_t i = 0; i < n; ++i) {
            const long long at = position + static_cast<long long>(i);
            float left = 0.0f;
            float right = 0.0f;
            source.next(left, right, rate);
            const float values[2] = {left, right};
            const bool inBurst = at >= nextBurst.start && at < nextBurst.end;
            for (int c = 0; c < soaked.inputCount(); ++c) {
                const float value = values[std::min(c, 1)];
                float soakValue = value;
                float twinValue = value;
                if (inBurst && (nextBurst.channels & (1u << std::min(c, 1))) &&
                    (nextBurst.density >= 1.0 || chance(nextBurst.density))) {
                    soakValue = burstSample(nextBurst.kind);
                    twinValue = 0.0f;
                }
                soakIn[c][i] = soakValue;
                twinIn[c][i] = twinValue;
            }
        }

        const bool accumulating = chance(0.1);
        for (int c = 0; c < outputs; ++c) {
            std::fill(soakOut[c].begin(), soakOut[c].begin() + frameCount, 0.0f);
            std::fill(twinOut[c].begin(), twinOut[c].begin() + frameCount, 0.0f);
        }
        if (accumulating) {
            soaked.effect()->process(soaked.effect(), soakInPointers.data(), soakOutPointers.data(),
                                     frameCount);
            twin.effect()->process(twin.effect(), twinInPointers.data(), twinOutPointers.data(),
                                   frameCount);
        } else {
            soaked.process(soakInPointers.data(), soakOutPointers.data(), frameCount);
            twin.process(twinInPointers.data(), twinOutPointers.data(), frameCount);
        }

        check(n);
        position += frameCount;
        ++blocks;
    }

    void check(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const long long at = position + static_cast<long long>(i);
            if (at == nextBurst.start) {
                finishRecovery(at);
                judgedKind.reset(); // from here on, differences are this burst's
                ++burstCount;
                ++kinds[nextBurst.kind].count;
            }
            const bool inBurst = at >= nextBurst.start && at < nextBurst.end;
            if (at == nextBurst.end) {
                lastBurst = nextBurst;
                lastBurstRate = rate;
                lastBurstSecond = secondsAt(nextBurst.start);
                lastDisagreement = -1;
                scheduleBurst(at);
            }

            bool inputFinite = true;
            bool inputHuge = false;
            for (int c = 0; c < soaked.inputCount(); ++c) {
                inputFinite = inputFinite && std::isfinite(soakIn[c][i]);
                inputHuge = inputHuge || std::fabs(soakIn[c][i]) > 1e6f;
            }
            bool differ = false;
            for (int c = 0; c < outputs; ++c) {
                const float a = soakOut[c][i];
                const float b = twinOut[c][i];
                if (inputFinite && !std::isfinite(a)) {
                    ++nonFiniteOutputs;
                    if (inputHuge) {
                        ++nonFiniteAtHugeInput;
                    }
                    if (nonFiniteShown++ < 5) {
                        std::printf(
                            "  non-finite output %g at %.3f s (input %g%s)\n",
                            static_cast<double>(a), secondsAt(at),
                            static_cast<double>(soakIn[std::min(c, soaked.inputCount() - 1)][i]),
                            inBurst ? ", in a burst" : "");
                    }
                }
                if (!std::isfinite(b)) {
                    ++nonFiniteTwinOutputs;
                }
                const float scale = std::max(std::fabs(a), std::fabs(b));
                differ = differ ||
                         !(std::fabs(a - b) <= kAbsoluteTolerance + kRelativeTolerance * scale);
            }
            if (differ && !inBurst) {
                if (lastBurst) {
                    lastDisagreement = at;
                } else if (judgedKind) {
                    // The output agreed when the burst was judged, but the state had kept
                    // something of it that shows again now.
                    ++kinds[*judgedKind].relapses;
                    if (relapsesShown++ < 5) {
                        std::printf("  relapse: the twins differ again at %.3f s, %.1f s after "
                                    "a %s burst whose output had recovered\n",
                                    secondsAt(at), secondsAt(at) - judgedSecond,
                                    kBurstNames[*judgedKind]);
                    }
                    judgedKind.reset();
                    renewPending = true;
                } else if (!renewPending) {
                    // Before the first burst, or between fresh instances: nothing to blame.
                    if (unexplainedDifferences++ < 3) {
                        std::printf("  the twins differ at %.3f s with no burst to blame\n",
                                    secondsAt(at));
                    }
                }
            }
        }
    }

    double longestRecoveryMs() const {
        double longest = 0.0;
        for (const KindFigures& figures : kinds) {
            longest = std::max(longest, figures.longestRecoveryMs);
        }
        return longest;
    }

    static double wallSince(std::chrono::steady_clock::time_point started) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    int report(double audioSeconds, double wall, long rssEnd, long heapEnd) {
        std::printf("audio: %.1f s in %.1f s wall (%.0fx real time), %lld blocks of 1 to %d "
                    "frames, %d program changes, %d sample-rate changes, %d fresh pairs after a "
                    "burst that changed the output\n",
                    audioSeconds, wall, audioSeconds / wall, blocks, options.maxBlock,
                    programChanges, rateChanges, renewals);
        std::printf("bursts: %d\n", burstCount);
        long long longest = 0;
        double longestMs = 0.0;
        const char* longestKind = "none";
        int notRecovered = 0;
        int relapses = 0;
        for (int kind = 0; kind < kBurstKinds; ++kind) {
            const KindFigures& figures = kinds[kind];
            std::printf("  %-10s %3d bursts, longest recovery %9lld frames (%9.1f ms), %d not "
                        "recovered within the limit, %d relapses\n",
                        kBurstNames[kind], figures.count, figures.longestRecovery,
                        figures.longestRecoveryMs, figures.notRecovered, figures.relapses);
            if (figures.longestRecoveryMs > longestMs) {
                longestMs = figures.longestRecoveryMs;
                longest = figures.longestRecovery;
                longestKind = kBurstNames[kind];
            }
            notRecovered += figures.notRecovered;
            relapses += figures.relapses;
        }
        std::printf("recovery: longest %lld frames (%.1f ms) after a %s burst; %d bursts not "
                    "recovered within the limit of %.1f s; %d relapses\n",
                    longest, longestMs, longestKind, notRecovered, options.recoveryLimit, relapses);
        std::printf("finite: %lld non-finite output samples where the input was finite (%lld of "
                    "them at inputs beyond 1e6), %lld in the twin\n",
                    nonFiniteOutputs, nonFiniteAtHugeInput, nonFiniteTwinOutputs);
        std::printf("twins: %lld samples differing with no burst to explain them\n",
                    unexplainedDifferences);
        const long rssGrowth = rssEnd - rssWarm;
        std::printf("memory: resident %ld KiB after warm-up (%.0f s), %ld KiB half way, %ld KiB "
                    "at the end (peak %ld KiB, growth %ld KiB); live heap blocks %ld after "
                    "warm-up, %ld at the end\n",
                    rssWarm, warmUpSeconds, rssHalf, rssEnd, rssPeak, rssGrowth, heapWarm, heapEnd);

        std::vector<std::string> failures;
        if (nonFiniteOutputs > 0 || nonFiniteTwinOutputs > 0) {
            failures.push_back("non-finite output for finite input");
        }
        if (longestMs > options.recoveryLimit * 1000.0 || notRecovered > 0) {
            failures.push_back("a burst left the state changed for longer than the limit");
        }
        if (relapses > 0) {
            failures.push_back("a burst left state that changed the output again later");
        }
        if (unexplainedDifferences > 0) {
            failures.push_back("the twins differ with no burst");
        }
        if (!kResidentSetJudged) {
            std::printf("memory: the resident set is not judged under a sanitizer\n");
        }
        if ((kResidentSetJudged && rssGrowth > options.rssSlackKiB) || heapEnd > heapWarm) {
            failures.push_back("memory grew after warm-up");
        }
        if (failures.empty()) {
            std::printf("result: PASS\n");
            return 0;
        }
        std::printf("result: FAIL:");
        for (std::size_t i = 0; i < failures.size(); ++i) {
            std::printf("%s %s", i ? ";" : "", failures[i].c_str());
        }
        std::printf(" (seed %llu)\n", static_cast<unsigned long long>(options.seed));
        return 1;
    }

    static constexpr float kAbsoluteTolerance = 1e-6f; // -120 dBFS
    static constexpr float kRelativeTolerance = 1e-4f;

    struct Lane {
        float value = 0.0f;
        float target = 0.0f;
        double speed = 0.1;
    };

    // Counts from before the plug-ins are loaded: heap blocks obtained with operator new, in the
    // soak and in the plug-ins, and not given back.
    kestrune::testhost::CountedAllocations allocations;
    const Options& options;
    std::mt19937_64 rng;
    Source source{options.seed * 0x9E3779B97F4A7C15ull + 1};
    LoadedPlugin soaked;
    LoadedPlugin twin;
    int channels = 1;
    int outputs = 1;
    std::vector<std::vector<float>> soakIn, twinIn, soakOut, twinOut;
    std::vector<float*> soakInPointers, twinInPointers, soakOutPointers, twinOutPointers;
    std::vector<Lane> lanes;

    double rate = 48000.0;
    double secondsBefore = 0.0; // audio seconds before the last rate change
    long long rateSince = 0;    // the frame of the last rate change
    long long position = 0;     // frames since the start
    long long blocks = 0;
    long long nextProgramChange = 0;
    long long nextRateChange = 0;
    int programChanges = 0;
    int renewals = 0;
    int rateChanges = 0;

    Burst nextBurst;
    std::optional<Burst> lastBurst;
    double lastBurstRate = 48000.0;
    double lastBurstSecond = 0.0;
    long long lastDisagreement = -1;
    std::optional<BurstKind> judgedKind; // the last burst, judged recovered
    double judgedSecond = 0.0;
    bool renewPending = false;
    int relapsesShown = 0;
    int burstCount = 0;
    int scheduledBursts = 0;
    int firstKind = 0;
    std::array<KindFigures, kBurstKinds> kinds{};
    int notRecoveredShown = 0;

    long long nonFiniteOutputs = 0;
    long long nonFiniteAtHugeInput = 0;
    long long nonFiniteTwinOutputs = 0;
    int nonFiniteShown = 0;
    long long unexplainedDifferences = 0;

    bool warmedUp = false;
    long rssWarm = 0;
    long rssPeak = 0;
    long rssHalf = -1;
    double warmUpSeconds = 0.0;
    long heapWarm = 0;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        usage(stderr);
        return 2;
    }
    if (!options.seedGiven) {
        if (const char* text = std::getenv("KESTRUNE_SOAK_SEED"); text && *text) {
            options.seed = std::strtoull(text, nullptr, 10);
        } else {
            options.seed =
                static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        }
    }
    Soak soak(options);
    return soak.run();
}
