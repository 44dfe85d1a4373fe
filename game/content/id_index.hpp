#pragma once
// Lookups by id in a catalogue list that the UI asks many times a frame: each id's first position,
// so that a lookup costs the same however long the list is. The index is made again on the first
// lookup after the list was handed out for writing (touch), or is found moved or resized. Main
// thread, as the catalogues.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillmere {

template <typename Record>
class id_index {
public:
    void touch() { stale_ = true; }

    // The first record in list order whose id is exactly `id`, or null.
    const Record* find(const std::vector<Record>& list, const std::string& id) {
        for (int pass = 0; pass < 2; ++pass) {
            refresh(list);
            const auto found = first_.find(id);
            if (found == first_.end()) return nullptr;
            const Record& record = list[found->second];
            if (record.id == id) return &record;
            // An id changed in place through a kept reference: look again with a new index.
            stale_ = true;
        }
        return nullptr;
    }

private:
    void refresh(const std::vector<Record>& list) {
        if (!stale_ && data_ == list.data() && size_ == list.size()) return;
        first_.clear();
        first_.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) first_.emplace(list[i].id, i);
        stale_ = false;
        data_ = list.data();
        size_ = list.size();
    }

    bool stale_ = true;
    const Record* data_ = nullptr;
    std::size_t size_ = 0;
    std::unordered_map<std::string, std::size_t> first_;
};

}  // namespace quillmere
