#pragma once

#include <QByteArray>

#include <random>
#include <string>
#include <vector>

// A file whose values trigger every check in several columns, with short rows, quoted line
// breaks, doubled quotes and mixed line ends: `rows` rows after a header row "id,a,b,c,d".
inline QByteArray generated_file(unsigned seed, int rows) {
    std::mt19937 random(seed);
    const std::vector<std::string> pool = {"plain",
                                           "ｱｲｳ",
                                           "１2",
                                           "a\xEF\xBF\xBD"
                                           "b",
                                           "é",
                                           "カ\u3099",
                                           "x??y",
                                           "tail ",
                                           "全角　",
                                           "\"q\"\"t\"",
                                           "\"line\nbreak\"",
                                           "",
                                           "ok ｶﾅ",
                                           "12"};
    std::string text = "id,a,b,c,d\r\n";
    for (int r = 0; r < rows; ++r) {
        const std::size_t fields = random() % 8 == 0 ? 1 + random() % 4 : 5;
        for (std::size_t c = 0; c < fields; ++c) {
            if (c != 0)
                text += ',';
            text += pool[random() % pool.size()];
        }
        text += random() % 3 == 0 ? "\n" : "\r\n";
    }
    return QByteArray::fromStdString(text);
}
