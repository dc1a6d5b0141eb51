#pragma once

// Text labels of the photo editor: the layout of a label's text, and the
// font it is set in. The label record and its operations (make, limited,
// move, pinch, draw, and the state's put, remove and hit test) are declared
// with the edit state in ChatPhotoEdit.h.

#include "QELChatUI/Photo/ChatPhotoEdit.h"

#include <QFont>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <vector>

class QPainter;
class QTextLayout;

namespace qel {

// An angle in degrees brought into (−180, 180].
double chatPhotoNorm(double degrees);

// The labels' font (Liberation Sans Bold, unhinted) at `pixels` pixels; the
// default sans-serif in bold when that family is not installed. Font
// engines round the size to whole pixels; ChatPhotoLabelLayout scales text
// set at a fixed size instead, so its sizes are exact.
QFont chatPhotoLabelFont(double pixels);
// Whether the labels' own family is installed.
bool chatPhotoLabelFontFound();

// A label's text laid out for one photo size: lines broken to 0.9 × the
// photo's width, each line box 1.2 × the font size high. Built on demand,
// never stored; safe to build on any thread.
class ChatPhotoLabelLayout {
public:
    ChatPhotoLabelLayout(const ChatPhotoLabel& label, QSizeF photo);
    ~ChatPhotoLabelLayout();
    ChatPhotoLabelLayout(ChatPhotoLabelLayout&&) noexcept;
    ChatPhotoLabelLayout& operator=(ChatPhotoLabelLayout&&) noexcept;

    // Each line's width without its trailing white space, never negative.
    const std::vector<double>& widths() const { return widths_; }
    int lineCount() const { return static_cast<int>(widths_.size()); }
    double fontSize() const { return fontSize_; }
    // From the top of a line box to the baseline.
    double baseline() const { return baseline_; }
    // The text block centred on the origin with 0.35 × the font size of
    // padding around it.
    QRectF box() const;
    // Draws the lines centred on the origin with the painter's pen colour.
    void draw(QPainter& painter) const;

private:
    std::unique_ptr<QTextLayout> layout_;
    std::vector<double> widths_;
    std::vector<double> lefts_;  // where each line's kept text begins, unscaled
    double fontSize_ = 0;
    double zoom_ = 1;
    double baseline_ = 0;
};

}  // namespace qel
