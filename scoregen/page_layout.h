// Page layout of score generation: the page geometry, the search over
// spacing candidates for each page, the justification of each system by
// bisection of its spacing factor, and the building of the chosen page into
// the staff streams and the page store.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "scoregen/layout_state.h"
#include "scoregen/placement.h"

namespace cx {

// One system of a candidate page: its spacing factor and the room left at
// the end of its line (layout units).
struct SystemFit {
    double factor = 1.0;
    double slack = 0.0;
};
using SystemsVector = std::vector<SystemFit>;

// Page size in inches (width, height).
using PageSizeInches = std::pair<float, float>;

// Sets the resolution and, when no score page exists, the page size, the
// staff height (shrunk from 6 mm in 0.1 mm steps until a system fits, not
// below 3 mm) and the score's staff count.
void resetConversionGlobals(ScoreConversionState& conversion, ScoreModel& model, std::optional<PageSizeInches> pageSize,
                            bool portrait);
// Systems that fit on a page.
unsigned systemsPerPage(const ScoreConversionState& conversion);
// The line width in layout units.
double layoutLineWidth(const ScoreConversionState& conversion);
// Millimetres the staff names of page `page` need beyond the left margin so
// that, with the names in front of them, its systems still end at the right
// margin once the page is put at its margins: the widest name as the page
// margins measure it (a full name where a staff's music begins, a short one
// after).
double staffNameRoom(const LayoutState& state, const LayoutInputs& inputs, int page);

// Lays out the next page. Returns 1 when all notes are placed (or the run
// must end).
std::uint8_t runLayoutPass(LayoutState& state, const LayoutInputs& inputs, std::uint8_t& pendingByte, int pass);
std::uint8_t evaluateLayoutCandidates(LayoutState& state, const LayoutInputs& inputs, std::uint8_t& pendingByte,
                                      double width, SystemsVector& systems, int pass);
std::uint8_t layOutPageCandidate(LayoutState& state, const LayoutInputs& inputs, std::uint8_t& pendingByte,
                                 double width, double extra, SystemsVector& systems);
std::uint8_t fitSystem(LayoutState& state, const LayoutInputs& inputs, std::uint8_t& pendingByte, double width,
                       double extra, double& factor, double& slack);
std::uint8_t buildScorePage(LayoutState& state, const LayoutInputs& inputs, std::uint8_t& pendingByte, double width,
                            const SystemsVector& systems);
std::uint8_t placeSystem(LayoutState& state, const LayoutInputs& inputs, std::uint8_t& pendingByte,
                         PlacementContext& context, int systemNumber, double width, int y, int gap, double factor);

// Staff 0 becomes the base staff ("Base").
void resetConversionTexts(ScoreModel& model);
// Carries the old first page's titles of a Rescore over to the new page.
void placeTitleTexts(PlacementContext& context, const ScoreModel& model, const FirstPageInfo& firstPage,
                     const ScoreConversionState& conversion);

}  // namespace cx
