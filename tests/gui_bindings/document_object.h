// A document object of the GUI binding tests: a plain CDocOb that belongs
// to the document it is given.
#pragma once

#include "core/cdocob.h"
#include "core/cwirebloomdocbase.h"
#include "platform/classlib/cstring.h"

class DocumentObject : public CDocOb {
public:
    explicit DocumentObject(CWirebloomDocBase* document) : document_(document) {}
    CWirebloomDocBase* GetDocument() override { return document_; }
    CString GetTitle() override { return CString(); }
    void SetTitle(const CString&) override {}

private:
    CWirebloomDocBase* document_;
};
