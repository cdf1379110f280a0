/*
 * Stores item pointers, each with a number and an optional rectangle, in an array of slots whose
 * indexes serve as handles. Add takes the first unused slot, and the getters answer null, 0 or
 * FALSE for an index that holds nothing. RemoveAll drops the slots and leaves the items alone.
 */
#include "grid/IndexedPtrList.h"

#include <new>

CIndexedPtrList::~CIndexedPtrList()
{
    RemoveAll();
}

int CIndexedPtrList::Add(void* item, int value, const RECT* rect)
{
    if (m_nUsed >= m_nCapacity) {
        const int cap = m_nCapacity + 10;
        Slot* slots = new (std::nothrow) Slot[cap];
        // The old array is still in place here, so running out of memory leaves the list as it
        // was. The copy below goes by position, which keeps indexes handed out earlier valid.
        if (!slots)
            return -1;
        for (int i = 0; i < m_nCapacity; ++i)
            slots[i] = m_pSlots[i];
        delete[] m_pSlots;
        m_pSlots = slots;
        m_nCapacity = cap;
    }
    for (int i = 0; i < m_nCapacity; ++i) {
        Slot& s = m_pSlots[i];
        if (s.used)
            continue;
        s.used = TRUE;
        s.item = item;
        s.value = value;
        if (rect)
            s.rect = *rect;
        ++m_nUsed;
        return i;
    }
    return -1;
}

void* CIndexedPtrList::GetAt(int index) const
{
    if (index < 0 || index >= m_nCapacity || !m_pSlots[index].used)
        return nullptr;
    return m_pSlots[index].item;
}

int CIndexedPtrList::GetValueAt(int index) const
{
    if (index < 0 || index >= m_nCapacity || !m_pSlots[index].used)
        return 0;
    return m_pSlots[index].value;
}

BOOL CIndexedPtrList::GetRectAt(int index, RECT* rect) const
{
    if (!rect || index < 0 || index >= m_nCapacity || !m_pSlots[index].used)
        return FALSE;
    *rect = m_pSlots[index].rect;
    return TRUE;
}

void CIndexedPtrList::RemoveAll()
{
    delete[] m_pSlots;
    m_pSlots = nullptr;
    m_nCapacity = 0;
    m_nUsed = 0;
}
