// An old project opened in the emulated host: the conform component of the
// real plug-in rebuilds the spline mask of an old pixel-chooser effect, and
// the conformed instance renders the same mask as an instance whose mask
// was drawn in this edition.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acf/ACF.h"
#include "hostemu/FrameRenderer.h"
#include "hostemu/NameUid.h"
#include "hostemu/Parameters.h"
#include "shell/tables/TempEnvironment.h"

namespace HostEmuConformTests {
namespace {

using ruv2host::FrameRenderer;
using ruv2host::TypedValue;

constexpr int kW = 64, kH = 48;
const std::string kModeName = "181_" + std::to_string(0x610021);   // "PixelChooser": Off, On, ...
const std::string kShapeName = "181_" + std::to_string(0x610004);  // "Shape"
const std::string kCountName = "181_" + std::to_string(0x3E40000);
// A triangle in frame fractions.
const double kPoints[3][2] = {{0.25, 0.2}, {0.8, 0.3}, {0.4, 0.85}};

std::shared_ptr<ruv2host::ParameterSlot> Slot(FrameRenderer& r, const std::string& name) {
    auto slot = r.Instance().Parameters().Find(ruv2host::MakeNameUID(acf::kUIDNameSpace, name));
    if (!slot) throw std::runtime_error("no parameter " + name);
    return slot;
}

// The spline point parameters carry no effect id: point i's centre, next
// and previous handles are 0x3E40001 + 6i, + 2 and + 4.
std::string PointName(int i, int part, const char* axis) {
    return std::to_string(0x3E40001 + 6 * i + 2 * part) + axis;
}

// Files keep their full range: "Safe Levels" off.
void FullRange(FrameRenderer& r) {
    const int32_t off = 0;
    if (Slot(r, "181_902")->SetValue(acf::kType_Boolean, &off, 4) != acf::kOk) throw std::runtime_error("902");
}

ruv2host::FrameRendererSetup InvertSetup() {
    ruv2host::FrameRendererSetup setup;
    setup.effect = "KIV_181_Filter";
    setup.width = kW;
    setup.height = kH;
    return setup;
}

std::vector<uint8_t> Picture() {
    std::vector<uint8_t> rgba(size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &rgba[(size_t(y) * kW + x) * 4];
            p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 5), p[2] = uint8_t(40 + x + y), p[3] = 255;
        }
    return rgba;
}

std::vector<uint8_t> Render(FrameRenderer& r) {
    r.SetInputRGBA8(Picture());
    r.RenderFrame(0);
    std::vector<uint8_t> out;
    if (!r.Output().ToRGBA8(out)) throw std::runtime_error("no output");
    return out;
}

std::vector<uint8_t> Bytes(const void* data, size_t size) {
    const auto* b = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(b, b + size);
}

TEST(HostEmuConform, AnOldSplineMaskRendersAsTheDrawnOneAndIsSelected) {
    kivtest::TempFolder base;
    const std::string settings = base.Path() + "/settings.ini";
    {
        std::ofstream(settings) << "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nBaseDirectory = " << base.Path() << "\n";
    }
    kivtest::ScopedEnv env("KIV_SETTINGS", settings);

    // The mask drawn in this edition: "Custom" region, the chooser on, three
    // points whose handles sit on their centres.
    FrameRenderer drawn(InvertSetup());
    FullRange(drawn);
    drawn.SetPopupItem(kShapeName, "Custom");
    drawn.SetPopupItem(kModeName, "On");
    ASSERT_EQ(Slot(drawn, kCountName)->SetValue(Slot(drawn, kCountName)->ValueType(), std::array<int32_t, 1>{3}.data(), 4),
              acf::kOk);
    for (int i = 0; i < 3; ++i)
        for (int part = 0; part < 3; ++part)
            for (int axis = 0; axis < 2; ++axis) {
                const double v = kPoints[i][axis] * 1000.0;
                ASSERT_EQ(Slot(drawn, PointName(i, part, axis ? "_y" : "_x"))->SetValue(acf::kType_Double, &v, 8),
                          acf::kOk);
            }
    const std::vector<uint8_t> expected = Render(drawn);
    const int32_t custom = *Slot(drawn, kShapeName)->StaticValue().Int32();

    // The same mask from an old project of the first generation: its conform
    // file brings the shape, the old values bring the mask.
    FrameRenderer conformed(InvertSetup());
    FullRange(conformed);
    const std::string name = "KIV Invert MT";
    const std::string folder = base.Path() + "/NUX Conform Files/NUX AVX 3.0";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + name + ".txt") << "0 1 ignore\n1 " << 0x610004 << " uint Shape\n";
    std::vector<ruv2host::EffectInstance::OldValue> old;
    old.push_back({"1", Bytes(&custom, 4), 0.0});
    const double count = 3.0;
    old.push_back({"eSplineMask_PointCount", Bytes(&count, 8), 0.0});
    for (int i = 0; i <= 3; ++i) {  // a fourth point beyond the count is dropped
        const double xy[2] = {i < 3 ? kPoints[i][0] : 0.9, i < 3 ? kPoints[i][1] : 0.9};
        old.push_back({"Point: " + std::to_string(i), Bytes(xy, 16), 0.0});
    }
    ASSERT_EQ(conformed.Instance().Conform("EFF_AVX_Qorvane, Inc. V3 AVX 1.5_" + name + "_$", old), acf::kOk);
    // The mask reached the host and the chooser is on with it.
    EXPECT_EQ(Slot(conformed, kCountName)->StaticValue().Int32(), 3);
    EXPECT_EQ(Slot(conformed, kModeName)->StaticValue().Int32(), 1);
    EXPECT_EQ(Slot(conformed, kShapeName)->StaticValue().Int32(), custom);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(*Slot(conformed, PointName(i, 0, "_x"))->ValueAt(0.0).Double(), kPoints[i][0] * 1000.0);

    const std::vector<uint8_t> got = Render(conformed);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the conformed mask renders differently";
    // The mask matters: inside the triangle the picture is inverted, at the
    // corner it is not.
    const std::vector<uint8_t> in = Picture();
    const size_t inside = (size_t(kH / 2) * kW + kW / 2) * 4, corner = 0;
    EXPECT_EQ(got[inside], 255 - in[inside]);
    EXPECT_EQ(got[corner + 1], in[corner + 1]);
}

}  // namespace
}  // namespace HostEmuConformTests
