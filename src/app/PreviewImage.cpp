/*
 * Copies each crop into one reused image and sets a flag; ShowPending makes a pixmap only while
 * that flag is set, so crops taken between two drawings overwrite each other and just the last is
 * shown.
 */
#include "PreviewImage.h"

#include <QLabel>
#include <QPixmap>
#include <cstring>

void TPreviewImage::Take(const TBitmap& crop) {
  QImage::Format format;
  int bytesPerPixel;
  switch (crop.PixelFormat()) {
    case TPixelFormat::pf24bit:
      format = QImage::Format_BGR888, bytesPerPixel = 3;
      break;
    case TPixelFormat::pf8bit:
      format = QImage::Format_Grayscale8, bytesPerPixel = 1;
      break;
    default:
      return;  // crops are 24-bit; nothing else is ever handed on
  }
  if (FImage.width() != crop.Width() || FImage.height() != crop.Height() ||
      FImage.format() != format)
    FImage = QImage(crop.Width(), crop.Height(), format);
  // Copied row by row because QImage pads its lines to multiples of four bytes: a 24-bit crop 101
  // pixels wide fills 303 bytes of a 304-byte line.
  const auto rowBytes = static_cast<std::size_t>(crop.Width()) * bytesPerPixel;
  for (int y = 0; y < crop.Height(); ++y)
    std::memcpy(FImage.scanLine(y), crop.ScanLine(y), rowBytes);
  FPending = true;
}

void TPreviewImage::ShowPending(QLabel* label) {
  if (!FPending) return;
  FPending = false;
  label->setPixmap(QPixmap::fromImage(FImage));  // the pixmap takes its own copy
}
