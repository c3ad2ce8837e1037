// The match search, the tracking pass over a generated sequence, the
// smoother and the track positions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "BackEnd/Maps/Float32Map.h"
#include "tracking/MotionSmoother.h"
#include "tracking/MotionTrackerAE.h"
#include "tracking/TrackPositions.h"
#include "tracking/TrackingPass.h"
#include "tracking/TrackingTestSupport.h"

// Checks the tracker from the bottom up against answers known beforehand: a sorted candidate list
// and box sums first, then one search, then a whole pass. The search tests render two frames, read
// them into luma maps, and call SetPrecision, SetRegions, PrepareSearch and RunSearch in that
// order before reading the result. The pass tests hand a MotionTrackerAE a SequenceOwner, whose
// fields set the start, keys, limits and cancelling, and then call Track. Search results are
// shifts in pixels, while tracked positions are fractions of the frame, hence the factors 240 and
// 320. Smoother and position tests render nothing: they feed in points by lambda or write keys
// straight into a track.
KIV_BEGIN_DEPTH
namespace PointTrackerTests {
namespace {

using tracktest::Path;
using tracktest::SequenceOwner;

TEST(MatchCandidates, InsertKeepsOrderArrivalForTiesAndCapacity) {
    MatchCandidateList list;
    list.Clear();
    // Errors arrive falling from 30 to 1, so each insert belongs at the front. Once 25 are held
    // the largest drops out, leaving errors 1 to 25 with row 29 first.
    for (int i = 0; i < 30; ++i) list.Insert(float(30 - i), float(i), 0.0f);
    EXPECT_EQ(list.count, 25);
    EXPECT_EQ(list.entries[0].error, 1.0f);
    list.Insert(1.0f, 99.0f, 0.0f);  // equal error goes after the existing one
    EXPECT_EQ(list.entries[0].row, 29.0f);
    EXPECT_EQ(list.entries[1].row, 99.0f);
    list.Prune(1.0f, 11);
    EXPECT_EQ(list.count, 5);
}

TEST(TrackRegion, BoxSumsMatchDirectSums) {
    Float32Map source(40, 50);
    for (int32_t r = 0; r < 40; ++r)
        for (int32_t c = 0; c < 50; ++c) source.GetRow(r)[c] = float((r * 7 + c * 3) % 17);
    TrackRegion region;
    // The far corner is exclusive: rows 10 to 19 and columns 12 to 29, giving the 10 and 18
    // checked below.
    region.SetBounds(PackCorner(10, 12), PackCorner(20, 30));
    region.UpdateGeometry();
    region.Allocate();
    region.Attach(&source);
    EXPECT_EQ(region.Rows(), 10);
    EXPECT_EQ(region.Columns(), 18);
    // BoxSum takes first row, first column, last row, last column, all inclusive and relative to
    // the region's corner, so this loop adds 10 and 12. The sums are small whole numbers, which
    // float holds exactly, so plain equality is fair.
    float direct = 0.0f;
    for (int32_t r = 2; r <= 5; ++r)
        for (int32_t c = 3; c <= 9; ++c) direct += source.GetRow(10 + r)[12 + c];
    EXPECT_EQ(region.BoxSum(2, 3, 5, 9), direct);
    EXPECT_EQ(region.BoxSum(-2, 0, 3, 3), 0.0f);   // outside the table
    // Row 14 is past the region's 10 rows. The answer is 0, not the sum of the part that lies
    // inside.
    EXPECT_EQ(region.BoxSum(0, 0, 14, 3), 0.0f);
}

// Cuts a pattern of the frame at `at` and searches it in the frame shifted by
// (dy, dx).
TrackPoint SearchShift(double dy, double dx, int32_t depth, float* bestError = nullptr) {
    Path still;
    // With no step per frame both paths stand still, so frame 0 of each differs by exactly (dy,
    // dx).
    still.rowStep = still.columnStep = 0.0;
    still.row0 = 60.0;
    still.column0 = 80.0;
    Path moved = still;
    moved.row0 += dy;
    moved.column0 += dx;
    XGWorld a(160, 120), b(160, 120);
    tracktest::RenderFrame(a, still, 0);
    tracktest::RenderFrame(b, moved, 0);
    Float32Map pa(120, 160), pb(120, 160);
    pa.ReadLuma(a, 255.0f);
    pb.ReadLuma(b, 255.0f);
    PointTracker tracker(10, 0);
    tracker.SetPrecision(depth);
    // Both boxes are centred on the point (60, 80): 60 x 60 outside, 30 x 30 inside. That leaves
    // 15 pixels on every side, enough for the shifts of up to 5 tried here.
    tracker.SetRegions(PackCorner(30, 50), PackCorner(90, 110), PackCorner(45, 65), PackCorner(75, 95),
                       TrackPoint{60.0f, 80.0f}, TrackPoint{60.0f, 80.0f});
    // The shifted frame goes first and the frame the pattern is cut from second; swapping them
    // would turn the sign of the shift.
    tracker.PrepareSearch(&pb, &pa, false);
    tracker.RunSearch();
    if (bestError) *bestError = tracker.GetBestError();
    return tracker.GetResult();
}

TEST(MatchSearch, NoMotionGivesZeroWithoutSearching) {
    float error = -1;
    const TrackPoint o = SearchShift(0.0, 0.0, 3, &error);
    EXPECT_EQ(o, (TrackPoint{0.0f, 0.0f}));
    EXPECT_LT(error, 20.0f);
}

TEST(MatchSearch, FindsWholeAndSubPixelShifts) {
    // The tolerance is just over one step of 2^-depth: 0.13 for depth 3 (1/8), 0.26 for depth 2
    // (1/4). At depth 0 the shifts are whole pixels and must be met exactly.
    struct Case { double dy, dx; int32_t depth; double tolerance; };
    for (const Case& c : {Case{3, 5, 0, 0.0}, Case{-4, 2, 0, 0.0}, Case{2.25, -3.5, 3, 0.13}, Case{1.4, 3.7, 3, 0.13},
                          Case{0, 4, 3, 0.13}, Case{-5, 0, 2, 0.26}}) {
        const TrackPoint o = SearchShift(c.dy, c.dx, c.depth);
        EXPECT_NEAR(o.row, c.dy, c.tolerance + 1e-6) << c.dy << "," << c.dx;
        EXPECT_NEAR(o.column, c.dx, c.tolerance + 1e-6) << c.dy << "," << c.dx;
        if (c.depth == 0) {
            EXPECT_EQ(o.row, std::floor(o.row));  // whole pixels without a sub-pixel stage
        }
    }
}

TEST(MatchSearch, SameResultOnOneThreadAndOnThePool) {
    Path p;
    XGWorld a(160, 120), b(160, 120);
    tracktest::RenderFrame(a, p, 0);
    tracktest::RenderFrame(b, p, 1);
    Float32Map pa(120, 160), pb(120, 160);
    pa.ReadLuma(a, 255.0f);
    pb.ReadLuma(b, 255.0f);
    TrackPoint results[2];
    float errors[2];
    for (int serial = 0; serial < 2; ++serial) {
        PointTracker tracker(10, 0);
        tracker.SetPrecision(5);
        tracker.SetSerial(serial == 1);
        tracker.SetRegions(PackCorner(70, 90), PackCorner(130, 150), PackCorner(85, 105), PackCorner(115, 135),
                           TrackPoint{100.0f, 120.0f}, TrackPoint{100.0f, 120.0f});
        tracker.PrepareSearch(&pb, &pa, false);
        tracker.RunSearch();
        results[serial] = tracker.GetResult();
        errors[serial] = tracker.GetBestError();
    }
    // Compared exactly, without a tolerance: the order in which threads finish must not change
    // which candidate wins or how its error is rounded.
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(errors[0], errors[1]);
}

// Tracks frames 0..last of the generated sequence and answers the tracker.
std::unique_ptr<MotionTrackerAE> TrackSequence(SequenceOwner& owner, int32_t last, int32_t& result) {
    // The tracker gets the owner by pointer, so callers declare the owner first and keep it alive
    // as long as the tracker they get back.
    auto tracker = std::make_unique<MotionTrackerAE>(&owner, 1, owner.frames);
    result = tracker->Track(owner.width, owner.height, last);
    return tracker;
}

TEST(TrackingPass, FollowsAMovingSquareWithinAFractionOfAPixel) {
    Path path;
    path.rowWave = 2.0;
    SequenceOwner owner(320, 240, 24, path);
    int32_t result = 0;
    auto tracker = TrackSequence(owner, 23, result);
    ASSERT_EQ(result, kTrackDone);
    double worst = 0.0;
    for (int32_t f = 0; f <= 23; ++f) {
        ASSERT_TRUE(tracker->IsFrameTracked(0, f, nullptr)) << f;
        const TrackPoint p = tracker->GetInterpolatedPosition(0, f);
        // Rows and columns are measured apart, so the limit of half a pixel holds per axis, not
        // for the diagonal distance.
        worst = std::max(worst, std::fabs(p.row * 240.0 - path.Row(f)));
        worst = std::max(worst, std::fabs(p.column * 320.0 - path.Column(f)));
    }
    EXPECT_LT(worst, 0.5) << "largest error in pixels";
    std::printf("largest tracking error: %.4f pixels\n", worst);
    // A frame before the first untracked one is not tracked again.
    owner.loads = 0;
    EXPECT_EQ(tracker->Track(320, 240, 23), kTrackBeforeFirstUntracked);
    EXPECT_EQ(owner.loads, 0);
}

TEST(TrackingPass, StartFrameIsAKeyFrameAndMovingThePointRestarts) {
    Path path;
    SequenceOwner owner(320, 240, 12, path);
    // Frames 2 to 5 get the same key, so frames 3 to 5 count as unmoved and are searched. The
    // value first changes at frame 6, which makes that frame a new key.
    owner.start = 2;
    // The user moves the point at frame 6 to a place 10 pixels off the path.
    owner.keyAt = [&](int32_t frame) {
        if (frame < 6) return TrackPoint{float(path.Row(2) / 240), float(path.Column(2) / 320)};
        return TrackPoint{float((path.Row(6) + 10) / 240), float(path.Column(6) / 320)};
    };
    int32_t result = 0;
    auto tracker = TrackSequence(owner, 8, result);
    ASSERT_EQ(result, kTrackDone);
    EXPECT_FALSE(tracker->IsFrameTracked(0, 0, nullptr));
    const TrackPoint start = tracker->GetInterpolatedPosition(0, 2);
    EXPECT_EQ(start, owner.keyAt(2));  // keyed, no search
    const TrackPoint key = tracker->GetInterpolatedPosition(0, 6);
    EXPECT_EQ(key, owner.keyAt(6));
    // The last frame before the jump still follows the square; the new key does not reach back.
    EXPECT_NEAR(tracker->GetInterpolatedPosition(0, 5).column * 320.0, path.Column(5), 0.5);
}

TEST(TrackingPass, AStepThatCannotTrackLeavesTheTrackAlone) {
    Path path;
    SequenceOwner owner(320, 240, 12, path);
    owner.canTrack = false;  // a second field, or the preprocessed preview
    MotionTrackerAE tracker(&owner, 1, 12);
    tracker.Track(320, 240, 5);
    for (int32_t f = 0; f <= 5; ++f) EXPECT_FALSE(tracker.IsFrameTracked(0, f, nullptr)) << f;
    owner.canTrack = true;
    // The same range can be asked for again because the failed run marked no frame as tracked.
    ASSERT_EQ(tracker.Track(320, 240, 5), kTrackDone);
    for (int32_t f = 0; f <= 5; ++f) EXPECT_TRUE(tracker.IsFrameTracked(0, f, nullptr)) << f;
    EXPECT_NEAR(tracker.GetInterpolatedPosition(0, 5).column * 320.0, path.Column(5), 0.5);
}

TEST(TrackingPass, UntrackedPreviousFrameStops) {
    SequenceOwner owner(320, 240, 12, Path{});
    MotionTrackerAE tracker(&owner, 1, 12);
    // The track gets its frames here without any being tracked, so frame 5 has no tracked
    // predecessor.
    tracker.GrowTracks(12);
    TrackingPass pass(tracker.CurrentWorld(), nullptr, nullptr, &owner, &tracker);
    EXPECT_EQ(pass.TrackFrame(5), 2);  // no worlds
    int32_t result = 0;
    owner.cancelAfter = 2;
    auto cancelled = TrackSequence(owner, 6, result);
    EXPECT_EQ(result, kTrackCancelled);
}

TEST(TrackingPass, LookAheadLimitsHowFarAheadTrackingRuns) {
    SequenceOwner limited(320, 240, 40, Path{});
    limited.lookAhead = 5;
    MotionTrackerAE t2(&limited, 1, 40);
    EXPECT_EQ(t2.Track(320, 240, 9), kTrackStopped);
    // The request runs to frame 9, but tracking halts at the limit of 5 and reports that frame.
    EXPECT_EQ(t2.GetLookAheadStopFrame(), 5);
    EXPECT_EQ(limited.lookAheadStatus, 1);
}

TEST(Smoother, WindowAndAnchors) {
    // A straight path comes back unchanged; ends are never moved.
    const auto line = [](int32_t f) { return TrackPoint{0.1f + 0.01f * float(f), 0.5f - 0.02f * float(f)}; };
    for (int32_t mode = 0; mode < 6; ++mode) {
        MotionSmoother s(line, 3.0f, 20.0f, 0, 0, 20, mode);
        for (int32_t f : {0, 5, 10, 20}) {
            EXPECT_NEAR(s.GetPosition(f).row, line(f).row, 1e-5) << mode;
            EXPECT_NEAR(s.GetPosition(f).column, line(f).column, 1e-5) << mode;
        }
    }
    // Strength -50: one weight, raw positions.
    const auto zigzag = [](int32_t f) { return TrackPoint{float(f % 2), 0.0f}; };
    // Even frames are 0 and odd frames 1, so frame 3 must come back as exactly 1.
    MotionSmoother flat(zigzag, 4.0f, -50.0f, 0, 0, 10, 0);
    EXPECT_EQ(flat.WeightCount(), 1);
    EXPECT_EQ(flat.GetPosition(3).row, 1.0f);
    // A zigzag is smoothed towards its mean inside the range; the anchors stay.
    MotionSmoother smooth(zigzag, 4.0f, 20.0f, 0, 0, 20, kSmoothStartAndEnd);
    EXPECT_EQ(smooth.GetPosition(0).row, 0.0f);
    EXPECT_EQ(smooth.GetPosition(20).row, 0.0f);
    EXPECT_LT(std::fabs(smooth.GetPosition(9).row), 0.5f);  // raw: 1
    // Mode 0 at the middle is the mean of forward and backward rebuilds.
    MotionSmoother fwd(zigzag, 2.0f, 20.0f, 0, 0, 20, kSmoothStart);
    MotionSmoother bwd(zigzag, 2.0f, 20.0f, 0, 0, 20, kSmoothEnd);
    MotionSmoother both(zigzag, 2.0f, 20.0f, 0, 0, 20, kSmoothStartAndEnd);
    // Weight of the backward rebuild at frame 10 of the 21 frames 0 to 20: about 0.476. The
    // forward one keeps 0.524, so the mean is not quite even.
    const float c = 10.0f / 21.0f;
    EXPECT_NEAR(both.GetPosition(10).row, fwd.GetPosition(10).row + (bwd.GetPosition(10).row - fwd.GetPosition(10).row) * c, 1e-5);
}

TEST(TrackPositionsTest, ExtrapolationHoldsOrContinuesAndDrivesAPoint) {
    SequenceOwner owner(100, 100, 20, Path{});
    MotionTrackerAE tracker(&owner, 1, 20);
    tracker.GrowTracks(20);
    // Columns climb by 0.02 a frame, from 0.50 at frame 5 to 0.60 at frame 10. The end set below,
    // 11, is one past the last key.
    for (int32_t f = 5; f <= 10; ++f) tracker.GetTrack(0)->SetKeyPosition(f, 0.50f + 0.02f * float(f - 5), 0.3f, 0.1f);
    TrackPathSettings s;
    s.frameCount = 20;
    s.trackStart[0] = 5;
    s.trackEnd[0] = 11;
    // Lies well off the track, so a position taken from here by mistake would fail the column
    // checks.
    const auto centre = [](int32_t) { return TrackPoint{0.9f, 0.9f}; };
    {
        TrackPositions held(&tracker, s, centre);
        EXPECT_NEAR(held.GetPositionWithExtrapolation(0, 3).column, 0.50f, 1e-6);
    }
    s.extrapolateBefore = true;
    TrackPositions positions(&tracker, s, centre);
    // Two frames before the start at 0.02 a frame: 0.50 - 0.04. Without extrapolation the same
    // frame held 0.50.
    EXPECT_NEAR(positions.GetPositionWithExtrapolation(0, 3).column, 0.46f, 1e-6);
    EXPECT_NEAR(positions.GetPositionWithExtrapolation(0, 7).column, 0.54f, 1e-6);
    // Halfway between 0.54 at frame 7 and 0.56 at frame 8.
    EXPECT_NEAR(positions.GetPositionAtFrame(0, 7.5f).column, 0.55f, 1e-6);
    // "Use Offset Only" with a time offset of 3 reads the start + 3.
    s.useOffsetOnly = true;
    s.timeOffset = 3.0f;
    TrackPositions offset(&tracker, s, centre);
    // Frame 17 asked for plays no part: the read is at 5 + 3 = 8, where the column is 0.50 + 3 x
    // 0.02.
    EXPECT_NEAR(offset.GetTrackPosition(0, 17).column, 0.56f, 1e-6);
    // Auto-Man blending: 100 on the target, 0 leaves it, 50 halfway.
    EXPECT_EQ(BlendTowards(0.2f, 0.6f, 1.0f), 0.6f);
    EXPECT_EQ(BlendTowards(0.2f, 0.6f, 0.0f), 0.2f);
    EXPECT_NEAR(BlendTowards(0.2f, 0.6f, 0.5f), 0.4f, 1e-7);
}

}  // namespace
}  // namespace PointTrackerTests
KIV_END_DEPTH
