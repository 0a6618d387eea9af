// A paint device that keeps what is drawn on it as shapes in device
// coordinates instead of pixels: glyphs as their outlines, filled paths
// (beams, ties, slurs) as paths, lines and rectangles as their outlines, each
// with the colour it was drawn in. Tests check geometry on it: whether a
// beam crosses a note head, whether two signatures overlap.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>
#include <vector>

namespace cx::test {

struct DrawnShape {
    enum class Kind { Glyph, FilledPath, Line, Rect };
    Kind kind = Kind::Glyph;
    // The shape's area in device coordinates (lines as strokes of their
    // width, at least one unit).
    QPainterPath area;
    QRgb colour = 0;
    // Whether the path holds curves (ties, slurs) rather than only straight
    // edges (beams, bars).
    bool curved = false;
    QRectF box() const { return area.boundingRect(); }
};

// A QPainter opened on the recorder gets its engine from paintEngine(). The engine notes
// transform, pen and brush in updateState() and turns the drawing calls that follow into shapes
// appended to shapes_, where they pile up in drawing order, over several painters too, until
// clear().
class DrawingRecorder : public QPaintDevice {
public:
    DrawingRecorder(int width = 4000, int height = 6000) : engine_(*this), width_(width), height_(height) {}
    ~DrawingRecorder() override = default;

    // Qt asks for the engine through a const method but changes it while painting, hence the cast.
    // The engine is a member, so the pointer ends with the recorder.
    QPaintEngine* paintEngine() const override { return const_cast<Engine*>(&engine_); }
    const std::vector<DrawnShape>& shapes() const { return shapes_; }
    void clear() { shapes_.clear(); }

    // The shapes are copies in drawing order, so they outlast clear() and further drawing, unlike
    // the reference from shapes().
    std::vector<DrawnShape> of(DrawnShape::Kind kind) const {
        std::vector<DrawnShape> out;
        for (const DrawnShape& s : shapes_)
            if (s.kind == kind) out.push_back(s);
        return out;
    }

protected:
    // Logical and physical resolution are both 96 dpi and the millimetre sizes agree with it: 960
    // units are 254 mm, so the default width of 4000 gives 1058 mm, rounded down.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return width_;
        case PdmHeight: return height_;
        case PdmWidthMM: return width_ * 254 / 960;
        case PdmHeightMM: return height_ * 254 / 960;
        case PdmNumColors: return 0x7FFFFFFF;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // Qt divides this value by the same scale, so it also means a ratio of 1.
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        // Claiming all features makes QPainter pass transforms on instead of emulating them, so
        // coordinates arrive unmapped and the drawing methods must apply transform_ themselves.
        explicit Engine(DrawingRecorder& owner) : QPaintEngine(QPaintEngine::AllFeatures), owner_(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }

        // Qt flags only what changed, so the rest keeps its last value. Clips are not read: a
        // shape is recorded whole even where a clip would cut it.
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyTransform) transform_ = state.transform();
            if (state.state() & DirtyPen) pen_ = state.pen();
            if (state.state() & DirtyBrush) brush_ = state.brush();
        }

        void drawPath(const QPainterPath& path) override {
            DrawnShape s;
            s.kind = inText_ ? DrawnShape::Kind::Glyph : DrawnShape::Kind::FilledPath;
            for (int i = 0; i < path.elementCount(); ++i)
                if (path.elementAt(i).type == QPainterPath::CurveToElement) s.curved = true;
            const bool filled = brush_.style() != Qt::NoBrush;
            if (filled || inText_) {
                s.area = transform_.map(path);
                s.colour = (inText_ || filled ? brush_.color() : pen_.color()).rgb();
            } else {
                // The stroke is made before the mapping, so the pen width scales with the shape:
                // 1.5 under a doubling transform covers 3 device units.
                s.area = transform_.map(stroked(path));
                s.colour = pen_.color().rgb();
            }
            owner_.shapes_.push_back(std::move(s));
        }

        // An open polyline is kept as its stroke in the pen's colour, yet is still listed under
        // FilledPath.
        void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
            QPainterPath path;
            path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
            if (mode != PolylineMode) path.closeSubpath();
            DrawnShape s;
            s.kind = DrawnShape::Kind::FilledPath;
            s.area = transform_.map(mode == PolylineMode ? stroked(path) : path);
            s.colour = (mode == PolylineMode ? pen_.color() : brush_.color()).rgb();
            owner_.shapes_.push_back(std::move(s));
        }

        void drawLines(const QLineF* lines, int count) override {
            for (int i = 0; i < count; ++i) {
                QPainterPath path(lines[i].p1());
                path.lineTo(lines[i].p2());
                DrawnShape s;
                s.kind = DrawnShape::Kind::Line;
                s.area = transform_.map(stroked(path));
                s.colour = pen_.color().rgb();
                owner_.shapes_.push_back(std::move(s));
            }
        }

        // The area is the whole rectangle even without a brush, and leaves out the pen's width.
        void drawRects(const QRectF* rects, int count) override {
            for (int i = 0; i < count; ++i) {
                QPainterPath path;
                path.addRect(rects[i]);
                DrawnShape s;
                s.kind = DrawnShape::Kind::Rect;
                s.area = transform_.map(path);
                s.colour = (brush_.style() != Qt::NoBrush ? brush_.color() : pen_.color()).rgb();
                owner_.shapes_.push_back(std::move(s));
            }
        }

        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            // The base turns the glyphs into their outlines and fills them
            // through drawPath.
            inText_ = true;
            // The base fills the outlines with the text's pen, which reaches drawPath as the
            // brush, so the glyph colour is read from there.
            QPaintEngine::drawTextItem(p, item);
            // Left set, the flag would make later beams and slurs count as glyphs.
            inText_ = false;
        }

        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}

    private:
        QPainterPath stroked(const QPainterPath& path) const {
            QPainterPathStroker stroker;
            stroker.setWidth(std::max(1.0, pen_.widthF()));
            // Flat caps stop at the end points, so a line's box is not lengthened by half the pen
            // width at each end.
            stroker.setCapStyle(Qt::FlatCap);
            return stroker.createStroke(path);
        }

        DrawingRecorder& owner_;
        QTransform transform_;
        QPen pen_;
        QBrush brush_;
        bool inText_ = false;
    };

    Engine engine_;
    std::vector<DrawnShape> shapes_;
    int width_;
    int height_;
};

}  // namespace cx::test
