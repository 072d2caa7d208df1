// TPreviewImage: the crop that the preview shows next. Each crop is copied into an image as it
// comes and drawn when asked, so that a batch run can draw at its own pace.
#pragma once

#include <QImage>

#include "platform/Bitmap.h"

class QLabel;

class TPreviewImage {
 public:
  // Takes `crop` as the one to show next (24-bit and 8-bit crops; any other is ignored).
  void Take(const TBitmap& crop);
  // Draws the crop taken last on `label`, when one is waiting.
  void ShowPending(QLabel* label);

 private:
  QImage FImage;  // reused from crop to crop while a run goes on
  bool FPending = false;
};
