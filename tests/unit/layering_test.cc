// The layers hold: every include of a source folder names its own folder or a
// folder below it in the build's list of layers, and no two files include
// each other, however indirectly. A wrong include fails here before it can
// knot the layers together.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace corvatel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> layers() {
  std::vector<std::string> names;
  std::istringstream list(CORVATEL_LAYERS);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

struct Include {
  std::string file;    // "net/network.cc"
  int line;
  std::string target;  // "roster/registry.h"
};

// Every project include ("folder/file.h") of every source file.
std::vector<Include> projectIncludes() {
  static const std::regex include(R"re(^\s*#\s*include\s+"([a-z_]+/[^"]+)")re");
  std::vector<Include> found;
  const fs::path root(CORVATEL_SOURCE_DIR);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string file = fs::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path());
    int number = 0;
    for (std::string text; std::getline(in, text);) {
      ++number;
      std::smatch match;
      if (std::regex_search(text, match, include)) found.push_back({file, number, match[1]});
    }
  }
  return found;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.find('/')); }

TEST(Layering, EveryIncludeRunsDownward) {
  const std::vector<std::string> order = layers();
  const auto rank = [&](const std::string& folder) {
    return static_cast<int>(std::find(order.begin(), order.end(), folder) - order.begin());
  };
  const std::vector<Include> includes = projectIncludes();
  ASSERT_GT(includes.size(), 100u) << "the sources were not found at " << CORVATEL_SOURCE_DIR;
  for (const Include& include : includes) {
    const std::string from = folderOf(include.file);
    const std::string to = folderOf(include.target);
    ASSERT_LT(rank(from), static_cast<int>(order.size())) << from << " is not a layer";
    EXPECT_LE(rank(to), rank(from)) << include.file << ":" << include.line << " includes " << include.target
                                    << ", a layer above its own";
  }
}

TEST(Layering, NoFileIncludesItselfThroughOthers) {
  std::map<std::string, std::set<std::string>> graph;
  for (const Include& include : projectIncludes()) graph[include.file].insert(include.target);

  enum class Mark { None, Open, Done };
  std::map<std::string, Mark> marks;
  std::vector<std::string> path;
  std::vector<std::string> circle;
  std::function<bool(const std::string&)> visit = [&](const std::string& file) {
    if (marks[file] == Mark::Done) return false;
    if (marks[file] == Mark::Open) {
      circle.assign(std::find(path.begin(), path.end(), file), path.end());
      circle.push_back(file);
      return true;
    }
    marks[file] = Mark::Open;
    path.push_back(file);
    for (const std::string& next : graph[file]) {
      if (visit(next)) return true;
    }
    path.pop_back();
    marks[file] = Mark::Done;
    return false;
  };
  for (const auto& [file, targets] : graph) {
    if (visit(file)) break;
  }
  std::string shown;
  for (const std::string& file : circle) shown += (shown.empty() ? "" : " -> ") + file;
  EXPECT_TRUE(circle.empty()) << "include circle: " << shown;
}

}  // namespace
}  // namespace corvatel
