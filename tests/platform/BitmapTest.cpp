/*
 * Pins TBitmap's row layout, tight rows stored top-down, and how it treats sides out of range.
 */
#include "platform/Bitmap.h"

#include <gtest/gtest.h>

TEST(Bitmap, RowsAreTopDownAndPackedPerFormat) {
  TBitmap bitmap(5, 3);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(bitmap.RowBytes(), 15u);
  // Two rows of 5 × 3 = 15 bytes, unpadded.
  EXPECT_EQ(bitmap.ScanLine(2) - bitmap.ScanLine(0), 30);
  bitmap.SetPixelFormat(TPixelFormat::pf8bit);
  EXPECT_EQ(bitmap.RowBytes(), 5u);
  bitmap.SetPixelFormat(TPixelFormat::pf1bit);
  // Five one-bit pixels round up to one byte.
  EXPECT_EQ(bitmap.RowBytes(), 1u);
}

TEST(Bitmap, RefusesAbsurdSidesAndClampsNegativeOnes) {
  TBitmap bitmap;
  EXPECT_THROW(bitmap.SetWidth(TBitmap::MaxSide + 1), std::length_error);
  bitmap.SetSize(-4, 2);
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_TRUE(bitmap.Empty());
}
