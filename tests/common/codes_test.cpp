/*
 * Pins the integers of seven internal status codes to the macros of the public header, and the
 * text of three names produced from RSA and numeric codes.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "common/codes.h"
#include "kova/kova.h"

namespace kova {
namespace {

// The internal status enum and the public macros must agree.
TEST(Codes, StatusValuesMatchPublicHeader) {
  EXPECT_EQ(ToInt(Status::kOk), KOVA_STATUS_OK);
  EXPECT_EQ(ToInt(Status::kBadRequest), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(ToInt(Status::kRefused), KOVA_STATUS_REFUSED);
  EXPECT_EQ(ToInt(Status::kNotFound), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(ToInt(Status::kCaptureEnded), KOVA_STATUS_CAPTURE_ENDED);
  EXPECT_EQ(ToInt(Status::kUserExists), KOVA_STATUS_USER_EXISTS);
  EXPECT_EQ(ToInt(Status::kInternal), KOVA_STATUS_INTERNAL);
}

TEST(Codes, NamesForToolsAndMessages) {
  // STREQ compares the characters; comparing the pointers would depend on where the literals are
  // stored.
  EXPECT_STREQ(RsaCodeName(RsaCode::kErrNeedRandom), "RSA_ERR_NEED_RANDOM");
  EXPECT_STREQ(FpCodeName(103), "driver failure");
  EXPECT_STREQ(FpCodeName(16), "capture ended");
}

}  // namespace
}  // namespace kova
