// The thirteen personal texts of a user, as whoim shows the local user's.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "roster/user.h"

namespace corvatel {

inline constexpr std::size_t kPersonalInfoTextCount = 13;

// The line templates, in the order they are shown.
inline constexpr std::array<std::string_view, kPersonalInfoTextCount> kPersonalInfoTemplates = {
    "Full name: %ls",         "User name: %ls",          "Computer name: %ls",  "Domain name: %ls",
    "OS: %ls",                "Chat software: %ls",      "Job: %ls",            "Department: %ls",
    "Work phone number: %ls", "Mobile phone number: %ls", "Web address: %ls",   "E-mail address: %ls",
    "Post address: %ls",
};

// The texts of `info` in the order of kPersonalInfoTemplates.
std::array<std::string, kPersonalInfoTextCount> personalInfoTexts(const PersonalInfo& info);

}  // namespace corvatel
