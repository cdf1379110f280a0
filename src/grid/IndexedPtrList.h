#pragma once
// Numbered slots that are filled once and never freed one by one; the items
// belong to whoever added them.
#include "platform/GdiTypes.h"

class CIndexedPtrList {
public:
    CIndexedPtrList() = default;
    ~CIndexedPtrList();
    CIndexedPtrList(const CIndexedPtrList&) = delete;
    CIndexedPtrList& operator=(const CIndexedPtrList&) = delete;

    int Add(void* item, int value = 0, const RECT* rect = nullptr);
    void* GetAt(int index) const;
    int GetValueAt(int index) const;
    BOOL GetRectAt(int index, RECT* rect) const;
    int GetUsedCount() const { return m_nUsed; }
    int GetCapacity() const { return m_nCapacity; }
    void RemoveAll();

private:
    struct Slot {
        BOOL used = FALSE;
        void* item = nullptr;
        int value = 0;
        RECT rect;
    };
    Slot* m_pSlots = nullptr;
    int m_nCapacity = 0;
    int m_nUsed = 0;
};
