/*
 * Checks the memory allocator and the samples it hands out. An allocator goes through a fixed
 * order: set the properties, commit, get buffers, decommit; the tests also make calls out of that
 * order and expect a specific error for each. A sample returns to its allocator when its last
 * reference is released, and must come out again without the times, length and type of its
 * previous use.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "TestFilters.h"
#include "dshow/Streams.h"

namespace {

// Creates an allocator, applies the given properties and holds one reference for the length of a
// test. It does not commit, so that the tests can check the steps before and after.
struct AllocatorHolder {
  explicit AllocatorHolder(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
    HRESULT hr = S_OK;
    allocator = new CMemAllocator("test", nullptr, &hr);
    allocator->NonDelegatingAddRef();
    ALLOCATOR_PROPERTIES props{count, size, align, prefix}, actual{};
    // Kept rather than checked here, since one test passes a bad alignment and expects the
    // failure.
    setResult = allocator->SetProperties(&props, &actual);
  }
  ~AllocatorHolder() { allocator->NonDelegatingRelease(); }
  CMemAllocator* allocator;
  HRESULT setResult;
};

TEST(MediaSample, TimesLengthAndOwnType) {
  // With one buffer in the allocator, the second GetBuffer further down must return the same
  // sample, which is what makes the check for leftovers valid.
  AllocatorHolder a(1, 100);
  ASSERT_EQ(a.allocator->Commit(), S_OK);
  IMediaSample* s = nullptr;
  ASSERT_EQ(a.allocator->GetBuffer(&s, nullptr, nullptr, 0), S_OK);

  REFERENCE_TIME start = 0, stop = 0;
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME t0 = 1000;
  ASSERT_EQ(s->SetTime(&t0, nullptr), S_OK);
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
  // With no stop time set, the sample reports the start plus one: 1000 gives 1001.
  EXPECT_EQ(stop, 1001);
  REFERENCE_TIME t1 = 5000;
  ASSERT_EQ(s->SetTime(&t0, &t1), S_OK);
  EXPECT_EQ(s->GetTime(&start, &stop), S_OK);
  EXPECT_EQ(start, 1000);
  EXPECT_EQ(stop, 5000);

  EXPECT_EQ(s->GetSize(), 100);
  // One byte more than the buffer's 100 is refused.
  EXPECT_EQ(s->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(s->SetActualDataLength(40), S_OK);
  EXPECT_EQ(s->GetActualDataLength(), 40);

  AM_MEDIA_TYPE* carried = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(s->GetMediaType(&carried), S_FALSE);
  EXPECT_EQ(carried, nullptr);
  CMediaType type = testdoubles::VideoType(MEDIASUBTYPE_UYVY);
  ASSERT_EQ(s->SetMediaType(&type), S_OK);
  ASSERT_EQ(s->GetMediaType(&carried), S_OK);
  EXPECT_TRUE(MediaTypesEqual(*carried, type));
  EXPECT_NE(carried->pbFormat, type.pbFormat) << "a copy for the caller to delete";
  DeleteMediaType(carried);

  // Back at the allocator, the sample forgets its times, length and type.
  s->Release();
  ASSERT_EQ(a.allocator->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(s->GetActualDataLength(), 100);
  EXPECT_EQ(s->GetMediaType(&carried), S_FALSE);
  s->Release();
}

TEST(MemAllocator, PropertiesAndCommitRules) {
  // An alignment of 3 is not a power of two.
  AllocatorHolder bad(1, 10, 3);
  EXPECT_EQ(bad.setResult, VFW_E_BADALIGN);

  HRESULT hr = S_OK;
  CMemAllocator* fresh = new CMemAllocator("fresh", nullptr, &hr);
  fresh->NonDelegatingAddRef();
  // No sizes have been set, so there is nothing to allocate yet.
  EXPECT_EQ(fresh->Commit(), VFW_E_SIZENOTSET);
  IMediaSample* s = nullptr;
  EXPECT_EQ(fresh->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  fresh->NonDelegatingRelease();

  AllocatorHolder a(2, 33, 16, 8);
  ASSERT_EQ(a.setResult, S_OK);
  ASSERT_EQ(a.allocator->Commit(), S_OK);
  ALLOCATOR_PROPERTIES props{4, 10, 1, 0}, actual{};
  EXPECT_EQ(a.allocator->SetProperties(&props, &actual), VFW_E_ALREADY_COMMITTED);
  IMediaSample* s1 = nullptr;
  IMediaSample* s2 = nullptr;
  ASSERT_EQ(a.allocator->GetBuffer(&s1, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(a.allocator->GetBuffer(&s2, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  BYTE* p1 = nullptr;
  BYTE* p2 = nullptr;
  s1->GetPointer(&p1);
  s2->GetPointer(&p2);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p1) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p2) % 16, 0u);
  // Each buffer takes at least its 33 bytes and its prefix of 8, so the two data pointers must lie
  // 41 bytes or more apart, whichever comes first.
  EXPECT_GE(p1 > p2 ? p1 - p2 : p2 - p1, 33 + 8) << "buffers and prefixes do not overlap";
  // Both buffers are out. Without the no-wait flag this call would block, as the same thread holds
  // the samples it would wait for.
  EXPECT_EQ(a.allocator->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

  // Samples out keep their memory across a decommit, and keep the allocator alive.
  ASSERT_EQ(a.allocator->Decommit(), S_OK);
  EXPECT_EQ(a.allocator->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  // Writes to the buffer after the decommit: the memory must last until the samples come back.
  p1[0] = 1;
  s1->Release();
  s2->Release();
}

}  // namespace
