// The row groups that the parameter tables of the colour and blur effects
// share, and a small builder that assembles a table from them.
//
// Every table has this order: row 0 (input layer), row 1 (preset header),
// the compare group, the effect's own rows, the "Mix with Original" row where
// the effect has one, the motion-tracker group, the pixel-chooser group and,
// in the effects driven by the beat reactor, the reactor group.  The shared
// rows are identical in every table (ids, names, flags, counts, items); the
// descriptions behind them come from the layers that own the groups.
//
//     static const EffectParamTable kTable =
//         ParamTableBuilder("KIV Invert").Add(kOwnParams).Mix("Blend with Original")
//             .Tracker().Chooser(ChooserRows::kPlain).Build();
//
// Own parameters come as typed declarations (ParamDecls.h), which bring their
// descriptions along; the mix row brings its slider's, and the table
// remembers the mix row's id, through which the frame mixes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "effects/framework/ParamDecls.h"
#include "params/FrameworkIds.h"
#include "shell/controls/ParamTableRow.h"

KIV_BEGIN_DEPTH
namespace kivrows {

inline constexpr int32_t kCompareRowCount = 6;
inline constexpr int32_t kTrackerRowCount = 36;
inline constexpr int32_t kChooserRowCount = 32;

extern const ParamTableRow kCompareRows[kCompareRowCount];
extern const ParamTableRow kTrackerRows[kTrackerRowCount];

// The three forms of the pixel-chooser group.
enum class ChooserRows {
    kPlain,       // 32 rows
    kWithApply,   // 33 rows: "Apply PixelChooser" after the mode popup
    kWithCentre,  // 33 rows, and "Shape" offers "Distance to Effect Center"
    kPlainWithCentre,  // 32 rows, "Shape" offering "Distance to Effect Center"
};
// The rows of one form, in table order.
std::vector<ParamTableRow> ChooserGroupRows(ChooserRows form);

// The beat-reactor group: 67 rows with three targets (A, B, C), 41 with one.
// targetItems is the effect's list of parameters the reactor may drive,
// joined by "|", with targetCount items.
std::vector<ParamTableRow> ReactorGroupRows(const char* targetItems, int32_t targetCount, bool oneTarget);

// The "Mix with Original" slider row under the name the effect shows.
ParamTableRow MixWithOriginalRow(const char* name, int32_t id = kMixWithOriginalId);

// A description the table brings for one id.
struct DescribedParam {
    uint32_t id = 0;
    ParamDescription description;
};

// An effect's parameter table: its rows (0 and 1 included; the size is the
// parameter count), the descriptions its declarations give, and the id of
// its mix row (0 when it has none).
struct EffectParamTable {
    std::vector<ParamTableRow> rows;
    std::vector<DescribedParam> descriptions;
    int32_t mixId = 0;
};

class ParamTableBuilder {
public:
    // Starts a table with rows 0 and 1 (headerName: "KIV " and the effect's
    // preset name; a literal that outlives the table) and, unless told
    // otherwise (the transitions have none), the compare group.
    explicit ParamTableBuilder(const char* headerName, bool compareGroup = true);

    ParamTableBuilder& Add(const ParamTableRow* rows, size_t count);
    template <size_t N>
    ParamTableBuilder& Add(const ParamTableRow (&rows)[N]) {
        return Add(rows, N);
    }
    // Typed declarations: their rows, and their descriptions for Build.
    ParamTableBuilder& Add(const kivparams::ParamDecl* params, size_t count);
    template <size_t N>
    ParamTableBuilder& Add(const kivparams::ParamDecl (&params)[N]) {
        return Add(params, N);
    }
    // The mix slider (0..100 %, default 0) under the effect's name and id.
    ParamTableBuilder& Mix(const char* name = "Mix with Original", int32_t id = kMixWithOriginalId);
    ParamTableBuilder& Tracker();
    ParamTableBuilder& Chooser(ChooserRows form);
    ParamTableBuilder& Reactor(const char* targetItems, int32_t targetCount, bool oneTarget);

    // The rows alone.
    std::vector<ParamTableRow> Take() { return static_cast<std::vector<ParamTableRow>&&>(fTable.rows); }
    // Rows, descriptions and mix id.
    EffectParamTable Build() { return static_cast<EffectParamTable&&>(fTable); }

private:
    EffectParamTable fTable;
};

// The ids of a table in row order (index -> id), for GetParamIdOfIndex.
inline int32_t RowIdAt(const std::vector<ParamTableRow>& rows, int32_t index) {
    const uint16_t i = uint16_t(index);
    return i < rows.size() ? rows[i].id : 0;
}

}  // namespace kivrows

using kivrows::EffectParamTable;

KIV_END_DEPTH
