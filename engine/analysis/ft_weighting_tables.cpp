/*
 * Builds lookup tables with one value per whole hertz, so that readers pay for an array access
 * instead of powers and logarithms. The loudness weightings come from interpolated rows of the
 * coefficient table, while the frequency weighting follows a closed formula. Each set lives in a
 * function-local static: the first reader or build call constructs it, and later calls share the
 * finished, constant tables. Readers pass their frequency through one clamp, so the index stays
 * inside the table.
 */
#include "engine/analysis/ft_weighting_tables.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cx {

// The rows must stay in ascending order of frequency, because the search for the pair around a
// frequency stops at the first larger one.
const std::array<EqualLoudnessRow, kEqualLoudnessRows> equalLoudnessCoefficients = {{
    {20, -217.2f, 3.669f, -0.00927f},  {25, -167.2f, 3.145f, -0.00782f},  {30, -135.7f, 2.801f, -0.00677f},
    {35, -113.2f, 2.538f, -0.00589f},  {40, -96.3f, 2.326f, -0.00514f},   {45, -83.2f, 2.155f, -0.00454f},
    {50, -73.0f, 2.021f, -0.00408f},   {55, -65.1f, 1.917f, -0.00371f},   {60, -58.7f, 1.835f, -0.00343f},
    {70, -49.1f, 1.722f, -0.00305f},   {80, -42.5f, 1.652f, -0.00285f},   {90, -37.4f, 1.603f, -0.00275f},
    {100, -33.5f, 1.570f, -0.00268f},  {120, -27.0f, 1.512f, -0.00260f},  {140, -22.7f, 1.473f, -0.00255f},
    {160, -19.4f, 1.444f, -0.00249f},  {180, -16.9f, 1.422f, -0.00245f},  {200, -14.7f, 1.404f, -0.00241f},
    {250, -10.8f, 1.362f, -0.00230f},  {300, -8.1f, 1.325f, -0.00218f},   {350, -6.1f, 1.290f, -0.00204f},
    {400, -4.7f, 1.259f, -0.00188f},   {600, -1.8f, 1.155f, -0.00116f},   {800, -0.5f, 1.064f, -0.00048f},
    {1000, 0.0f, 1.000f, 0.0f},        {1500, 1.4f, 0.944f, 0.0006f},     {2000, 3.3f, 0.924f, 0.00100f},
    {2500, 5.3f, 0.928f, 0.00118f},    {3000, 6.9f, 0.937f, 0.00120f},    {3500, 7.9f, 0.946f, 0.00113f},
    {4000, 7.9f, 0.954f, 0.00098f},    {4500, 7.1f, 0.963f, 0.00080f},    {5000, 5.3f, 0.973f, 0.00059f},
    {6000, -0.5f, 1.011f, 0.00014f},   {7000, -7.5f, 1.075f, -0.00035f},  {8000, -13.3f, 1.159f, -0.00089f},
    {9000, -16.5f, 1.242f, -0.00145f}, {10000, -16.8f, 1.314f, -0.00203f}, {11000, -14.8f, 1.377f, -0.00269f},
    {12000, -12.7f, 1.450f, -0.00350f}, {13000, -13.9f, 1.566f, -0.00454f}, {14000, -22.7f, 1.777f, -0.00591f},
    {15000, -43.0f, 2.146f, -0.00772f},
}};

namespace {

constexpr int kTableSize = kWeightingEndHz - kWeightingFirstHz;

struct LoudnessTables {
    std::vector<float> weighting = std::vector<float>(kTableSize);
    std::vector<float> rootWeighting = std::vector<float>(kTableSize);

    LoudnessTables() {
        for (int j = kWeightingFirstHz; j < kWeightingEndHz; ++j) {
            // The pair of rows around j; the search ends at row 41, so the
            // top thousand hertz continue the line of rows 40 and 41.
            int i = 1;
            while (i < 41 && !(j < equalLoudnessCoefficients[i].frequency)) ++i;
            // A frequency equal to a row's own takes that row as lo with t = 0. At 22 Hz the rows
            // are 20 and 25, t is 0.4 and a becomes -217.2 + 50 x 0.4 = -197.2. At 14500 Hz the
            // rows are 13000 and 14000, and t is 1.5.
            const EqualLoudnessRow& lo = equalLoudnessCoefficients[i - 1];
            const EqualLoudnessRow& hi = equalLoudnessCoefficients[i];
            const float t = static_cast<float>(j - lo.frequency) / static_cast<float>(hi.frequency - lo.frequency);
            const float a = lo.a + (hi.a - lo.a) * t;
            const float b = lo.b + (hi.b - lo.b) * t;
            const float c = lo.c + (hi.c - lo.c) * t;
            const double l70 = a + b * 70.0 + c * 70.0 * 70.0;
            // The 1000 Hz row (0, 1, 0) gives l70 = 70, which makes both weightings exactly 1
            // there: 10^0 here, and sqrt(2^3 / 8) for the root.
            weighting[j - kWeightingFirstHz] = static_cast<float>(std::pow(10.0, (l70 - 70.0) / 10.0));
            rootWeighting[j - kWeightingFirstHz] = static_cast<float>(std::sqrt(std::pow(2.0, (l70 - 40.0) / 10.0) / 8.0));
        }
    }
};

struct FrequencyTable {
    std::vector<double> weighting = std::vector<double>(kTableSize);

    FrequencyTable() {
        const double top = std::log10(15000.0);
        for (int i = kWeightingFirstHz; i < kWeightingEndHz; ++i) {
            const double l = std::log10(static_cast<double>(i));
            // The quotient falls towards 1 as the frequency nears 15000 Hz; at 1000 Hz it is about
            // 16600.
            double w = std::pow(10.0, 0.5 * top * top) / std::pow(10.0, 0.5 * l * l);
            // The extra factor is 2 at 37 Hz and doubles with each hertz downwards, reaching
            // 262144 at 20 Hz. At 38 Hz it would be 1, so the curve has no added jump at the
            // limit.
            if (i < 38) w *= std::pow(2.0, 40 - i) * 0.25;
            weighting[i - kWeightingFirstHz] = w;
        }
    }
};

const LoudnessTables& loudnessTables() {
    static const LoudnessTables tables;
    return tables;
}

const FrequencyTable& frequencyTable() {
    static const FrequencyTable table;
    return table;
}

// 5 Hz reads index 0, and 15000 Hz reads index 14979, the last one.
int tableIndex(int hz) { return std::clamp(hz, kWeightingFirstHz, kWeightingEndHz - 1) - kWeightingFirstHz; }

}  // namespace

float noteFrequency(int note) {
    static const auto notes = [] {
        std::array<float, 128> f{};
        // Note 9 is 13.75 Hz. Dividing by 12.0 keeps the fraction of an octave, which integer
        // division would lose.
        for (int i = 0; i < 128; ++i) f[i] = static_cast<float>(13.75 * std::pow(2.0, (i - 9) / 12.0));
        return f;
    }();
    return notes[static_cast<std::size_t>(std::clamp(note, 0, 127))];
}

void buildLoudnessWeightingTables() { (void)loudnessTables(); }
void buildFrequencyWeightingTable() { (void)frequencyTable(); }

float loudnessWeighting(int hz) { return loudnessTables().weighting[tableIndex(hz)]; }
float loudnessRootWeighting(int hz) { return loudnessTables().rootWeighting[tableIndex(hz)]; }
double frequencyWeighting(int hz) { return frequencyTable().weighting[tableIndex(hz)]; }

}  // namespace cx
