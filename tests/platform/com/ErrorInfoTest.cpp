/*
 * Checks the error information that goes along with a failed result. It belongs to the thread that
 * set it, and taking it, as the interface or as plain text, leaves that thread without any. The
 * last test covers the counted strings in which the texts are handed out.
 */
#include <gtest/gtest.h>

#include <thread>

#include "com/ComRef.h"
#include "com/ErrorInfo.h"

namespace {

TEST(ErrorInfo, TakingItLeavesTheThreadWithout) {
  StComRef<IErrorInfo> none;
  EXPECT_EQ(GetErrorInfo(0, none.Out()), S_FALSE);
  EXPECT_FALSE(none);

  // The code passed in is returned, so a failing function can set its reason and return in one
  // statement.
  EXPECT_EQ(SetErrorDescription(E_ACCESSDENIED, "the disk is full", "CTest"), E_ACCESSDENIED);
  StComRef<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.Out()), S_OK);
  BSTR text = nullptr;
  ASSERT_EQ(info->GetDescription(&text), S_OK);
  EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"the disk is full");
  SysFreeString(text);
  ASSERT_EQ(info->GetSource(&text), S_OK);
  EXPECT_EQ(std::u16string(text), u"CTest");
  SysFreeString(text);
  GUID guid{};
  EXPECT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_EQ(guid, GUID_NULL);

  // Nothing is left to take after the first GetErrorInfo.
  EXPECT_EQ(GetErrorInfo(0, info.Out()), S_FALSE);
  EXPECT_EQ(TakeErrorDescription(), "");
}

TEST(ErrorInfo, EachThreadHasItsOwn) {
  SetErrorDescription(E_FAIL, "main thread's");
  std::string seen = "unset";
  std::thread([&] {
    seen = TakeErrorDescription();
    // This text must neither replace the main thread's nor outlive its own thread.
    SetErrorDescription(E_FAIL, "left behind by a thread that ends");
  }).join();
  EXPECT_EQ(seen, "");
  EXPECT_EQ(TakeErrorDescription(), "main thread's");
}

TEST(ErrorInfo, MadeThroughCreateErrorInfoAndClearedWithNull) {
  StComRef<ICreateErrorInfo> made;
  ASSERT_EQ(CreateErrorInfo(made.Out()), S_OK);
  std::u16string description = u"keine Verbindung";
  EXPECT_EQ(made->SetDescription(description.data()), S_OK);
  EXPECT_EQ(made->SetHelpContext(7), S_OK);
  StComRef<IErrorInfo> info;
  // The object that is written through one interface is read through the other, so the help
  // context set above appears here.
  ASSERT_EQ(made->QueryInterface(IID_IErrorInfo, info.OutVoid()), S_OK);
  SetErrorInfo(0, info.Get());
  DWORD context = 0;
  EXPECT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 7u);
  EXPECT_EQ(TakeErrorDescription(), "keine Verbindung");

  // Taking the text did not destroy the object, since info still holds a reference, so it can be
  // set again and then cleared with null.
  SetErrorInfo(0, info.Get());
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(TakeErrorDescription(), "");
}

TEST(ErrorInfo, StringsKeepTheirLengthAndEmbeddedZeros) {
  const OLECHAR units[] = {u'a', 0, u'b'};
  BSTR text = SysAllocStringLen(units, 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(text[1], 0);
  // A zero follows the three counted units, although SysStringLen does not count it.
  EXPECT_EQ(text[3], 0);
  SysFreeString(text);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

}  // namespace
