// What Form1's files share of the window: its fixed texts, and where the preview, the columns
// and the rows at the bottom stand.
#pragma once

#include <QString>

namespace form1_layout {

inline const QString kCaption =
    QStringLiteral("Vorlisk - To produce cropped planetary avi's (Y800 b/w format!)");
inline const QString kBoxTitle = QStringLiteral("Vorlisk");

inline constexpr int kGaugeHeight = 18;
inline constexpr int kStatusHeight = 19;
inline constexpr int kBottomRowsHeight = 2 * kGaugeHeight + kStatusHeight;
// The log when shown: about seven lines, docked above the gauges.
inline constexpr int kLogHeight = 104;
// The preview grows to the right and down from its corner; the controls left of it stop this far
// before it.
inline constexpr int kPreviewLeft = 178;
inline constexpr int kColumnEnd = kPreviewLeft - 8;
inline constexpr int kSmallestPreviewSide = 8 * 10 + 2;
inline constexpr int kLargestPreviewSide = 8 * 50 + 2;
// The second column stands right of the preview, whatever its size, and the file list right of the
// column; the graph below them takes the rest of the window's width and height.
inline constexpr int kSecondColumnWidth = 240;
inline constexpr int kFileListMinimumWidth = 200;  // with the calibration group above it
inline constexpr int kOpeningWidth = kPreviewLeft + kLargestPreviewSide + 8 + 420 + 8;
inline constexpr int kOpeningHeight = 600;
inline const QString kLastFolderKey = QStringLiteral("files/lastFolder");
inline const QString kFirstStep = QStringLiteral("Open a capture to begin");

}  // namespace form1_layout
