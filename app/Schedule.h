#pragma once
// The programme schedule the schedule picture shows. The picture is painted from this table
// (assets/src/draw_assets.cpp) and the window reads it out to assistive technologies, which cannot
// read a picture.

#include <array>

namespace app {

struct TScheduleSlot {
  const char* time;
  const char* zh;
  const char* en;
};

struct TScheduleDays {
  const char* zh;
  const char* en;
};

inline constexpr TScheduleDays kScheduleWeekdays = {"周一至周五", "Monday - Friday"};
inline constexpr std::array<TScheduleSlot, 7> kScheduleWeekdaySlots = {{
    {"06:00-08:00", "早安音乐", "Good Morning Music"},
    {"08:00-10:00", "音乐早班车", "Music Express"},
    {"10:00-12:00", "点歌台", "Your Requests"},
    {"12:00-14:00", "午间轻音乐", "Easy Lunchtime"},
    {"14:00-17:00", "流行排行榜", "Pop Chart"},
    {"17:00-20:00", "回家路上", "On the Way Home"},
    {"20:00-24:00", "夜色温柔", "Tender Night"},
}};

inline constexpr TScheduleDays kScheduleWeekend = {"周六、周日", "Saturday & Sunday"};
inline constexpr std::array<TScheduleSlot, 6> kScheduleWeekendSlots = {{
    {"09:00-12:00", "周末早晨", "Weekend Morning"},
    {"12:00-14:00", "怀旧金曲", "Golden Oldies"},
    {"14:00-16:00", "乡村民谣", "Country & Folk"},
    {"16:00-18:00", "爵士下午茶", "Jazz Tea Time"},
    {"18:00-21:00", "华语新歌", "New Chinese Songs"},
    {"21:00-24:00", "午夜蓝调", "Midnight Blues"},
}};

}  // namespace app
