/*
 * Stores a string and an integer through an archive into a memory file, rewinds it and loads them
 * back.
 */
#include <gtest/gtest.h>

#include "platform/classlib/carchive.h"
#include "platform/classlib/collections.h"

TEST(ClassLibSmoke, StringRoundTripsThroughMemoryArchive) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    ar << CString(u"abc") << 7;
  }
  file.SeekToBegin();
  CArchive ar(&file, CArchive::load);
  CString s;
  int v = 0;
  ar >> s >> v;
  EXPECT_EQ(s, u"abc");
  EXPECT_EQ(v, 7);
}
