// The overlay component's frame widgets for the framework Geometrics group:
//   QVNCropBoxWidget     the cropped frame (corners and edges drag the four
//                        crop values) with a centre handle that shifts the
//                        crop;
//   QVNGeometricsWidget  the scaled frame (corners and edges drag Scale X
//                        and Scale Y, Shift keeps the opposite edge) with the
//                        "Position" handle in its centre.
// Positions are normalized (0..1 from the frame's left and top edge); the
// host keeps the Position point centred on the frame (-0.5..0.5).
#pragma once
#include <cstdint>
#include <memory>

#include "host/OverlayComponent.h"
#include "shell/ParamHelper.h"

KIV_BEGIN_DEPTH

// Framework ids the frames read and write.
enum : int32_t {
    kGeoEnableId = 918,
    kGeoPositionId = 919,
    kGeoLockScaleId = 920,
    kGeoScaleXId = 921,
    kGeoScaleYId = 922,
    kGeoLeftCropId = 926,
    kGeoTopCropId = 927,
    kGeoRightCropId = 928,
    kGeoBottomCropId = 929,
};

// Hit regions of a frame: 1..4 the corners (top-left, top-right, bottom-left,
// bottom-right), 5..8 the edges (left, right, top, bottom), 9 the centre.
enum : int32_t { kBoxPartNone = 0, kBoxPartCentre = 9 };

class QVNBoxWidget;

// The handle in a frame's centre: a point handle whose position is the
// frame's centre.
class QVNBoxCentreWidget : public QVNParamPointWidget {
public:
    QVNBoxCentreWidget(QVNBoxWidget& box, int32_t paramId) : QVNParamPointWidget(paramId), fBox(box) {}
    NormalizedPoint GetPosition(double time) override;
    void SetPosition(NormalizedPoint point, double time) override;
    bool ShownInMode(int32_t) override { return false; }

private:
    QVNBoxWidget& fBox;
};

class QVNBoxWidget : public QVNOverlayWidget {
public:
    void Attach(acf::HostOverlayContext* context, ParamHelper* helper, RUV2NUX_Interface* driver) override;
    void Draw(GdiPort* port, double time) override;
    int32_t HitTest(double x, double y, double time) override;

    virtual NormalizedPoint TopLeft(double time) = 0;
    virtual NormalizedPoint BottomRight(double time) = 0;
    NormalizedPoint TopRight(double time);
    NormalizedPoint BottomLeft(double time);
    virtual NormalizedPoint GetCentre(double time) = 0;
    virtual void SetCentre(NormalizedPoint point, double time) = 0;

    // Parameter access (through the component's ParamHelper).
    virtual double SliderValue(int32_t id, double time);
    virtual void SetSliderValue(int32_t id, double value);
    virtual HostPoint PointValue(int32_t id, double time);
    virtual void SetPointValue(int32_t id, HostPoint point, double time);
    virtual bool CheckboxValue(int32_t id);
    // Normalized to window pixels; false when the viewer cannot convert.
    virtual bool ToWindow(NormalizedPoint p, int32_t& x, int32_t& y);
    virtual bool ShiftHeld();

    int32_t GetActivePart() const { return fActive; }
    QVNBoxCentreWidget& Centre() { return *fCentre; }

protected:
    explicit QVNBoxWidget(int32_t centreParamId);
    // The frame's centre (Position + 0.5) and size (Scale x 0.01).
    void Frame(double time, double& cx, double& cy, double& sx, double& sy);

    int32_t fActive = kBoxPartNone;
    int32_t fCorner = 20;
    int32_t fReserved = 5;
    int32_t fInset = 25;
    std::unique_ptr<QVNBoxCentreWidget> fCentre;
};

class QVNCropBoxWidget : public QVNBoxWidget {
public:
    QVNCropBoxWidget();
    int32_t Press(double x, double y, double time) override { return HitTest(x, y, time); }
    int32_t Drag(double x, double y, double time) override;
    bool ShownInMode(int32_t mode) override { return mode == 4; }

    NormalizedPoint TopLeft(double time) override;
    NormalizedPoint BottomRight(double time) override;
    NormalizedPoint GetCentre(double time) override;
    // Shifts the four crop values so that the cropped frame's centre
    // follows the handle.
    void SetCentre(NormalizedPoint point, double time) override;
    // Writes percent clamped to 0..100 (not a number: 0).
    void SetCropValue(int32_t id, double percent);
    // The crop value that puts the near (or far) edge at position.
    void SetCropFromPosition(double position, double centre, double size, int32_t id, bool farSide);
};

class QVNGeometricsWidget : public QVNBoxWidget {
public:
    QVNGeometricsWidget();
    void Draw(GdiPort* port, double time) override;
    int32_t Press(double x, double y, double time) override;
    int32_t Drag(double x, double y, double time) override;
    bool ShownInMode(int32_t mode) override { return mode == 3; }

    NormalizedPoint TopLeft(double time) override;
    NormalizedPoint BottomRight(double time) override;
    NormalizedPoint GetCentre(double time) override;
    void SetCentre(NormalizedPoint point, double time) override;
    void ScaleByEdge(double delta, bool horizontal, bool farSide, double time);
    void ScaleByCorner(double dx, double dy, bool right, bool bottom, double time);
    // The coordinate after the opposite edge is kept in place.
    static double ShiftCentre(double coordinate, double startSize, double delta, bool farSide);

private:
    void WriteScales(double sx, double sy);

    double fStartX = 0.0, fStartY = 0.0;
    double fStartScaleX = 1.0, fStartScaleY = 1.0;
    double fStartPositionX = 0.0, fStartPositionY = 0.0;
};

KIV_END_DEPTH
