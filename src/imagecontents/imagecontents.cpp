// The listing record of an image and its text and screen-code forms.
#include "imagecontents/imagecontents.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "charset.h"
#include "imagecontents/diskcontents.h"
#include "imagecontents/tapecontents.h"
#include "lib.h"

// Reads the directory of a disk or tape image into one record with a linked file list, then
// renders that record as a text string or as a chain of screen-code lines. The type code picks the
// reader, and whoever receives a record must free it with the matching destroy call; the
// screen-code chain has a destroy function of its own. A new record is zeroed except for its block
// count, which starts at -1 so that neither renderer prints a free-blocks line until a reader sets
// a count.
image_contents_t *image_contents_new(void) {
    image_contents_t *c = static_cast<image_contents_t *>(lib_calloc(1, sizeof(image_contents_t)));
    c->blocks_free = -1;
    return c;
}

void image_contents_destroy(image_contents_t *contents) {
    if (contents == nullptr) {
        return;
    }
    image_contents_file_list_t *p = contents->file_list;
    while (p != nullptr) {
        // The successor has to be fetched before the entry is freed, because the link lives inside
        // the entry.
        image_contents_file_list_t *next = p->next;
        lib_free(p);
        p = next;
    }
    lib_free(contents);
}

image_contents_file_list_t *image_contents_file_list_append(image_contents_t *contents) {
    image_contents_file_list_t *entry = static_cast<image_contents_file_list_t *>(
        lib_calloc(1, sizeof(image_contents_file_list_t)));
    // The link points first at the list head and then at each entry's next field, so an empty list
    // needs no special case. Every append walks the whole list.
    image_contents_file_list_t **link = &contents->file_list;
    image_contents_file_list_t *prev = nullptr;
    while (*link != nullptr) {
        prev = *link;
        link = &(*link)->next;
    }
    entry->prev = prev;
    *link = entry;
    return entry;
}

image_contents_t *image_contents_read(unsigned int type, const char *filename, unsigned int unit) {
    switch (type) {
    case IMAGE_CONTENTS_AUTO: {
        image_contents_t *c = diskcontents_read(filename, unit);
        // Tape is tried only after the disk reader has returned null, so a file that both readers
        // accept is listed as a disk.
        return c != nullptr ? c : tapecontents_read(filename);
    }
    case IMAGE_CONTENTS_DISK:
        return diskcontents_read(filename, unit);
    case IMAGE_CONTENTS_TAPE:
        return tapecontents_read(filename);
    default:
        return nullptr;
    }
}

char *image_contents_filename_by_number(unsigned int type, const char *filename, unsigned int unit,
                                        unsigned int file_index) {
    // Automatic detection is refused here, so the caller must already know whether the image is a
    // disk or a tape.
    if (file_index == 0 || (type != IMAGE_CONTENTS_DISK && type != IMAGE_CONTENTS_TAPE)) {
        return nullptr;
    }
    image_contents_t *contents = image_contents_read(type, filename, unit);
    if (contents == nullptr) {
        return nullptr;
    }
    char *name = nullptr;
    image_contents_file_list_t *p = contents->file_list;
    // Index 3 advances twice from the head. An index beyond the end leaves the pointer null, and
    // the function then returns null.
    for (unsigned int i = 1; p != nullptr && i < file_index; i++) {
        p = p->next;
    }
    if (p != nullptr) {
        // The name must be duplicated before the record is destroyed, since the entry goes with
        // it. Any 0xA0 padding stays in the result.
        name = lib_stralloc(reinterpret_cast<const char *>(p->name));
    }
    image_contents_destroy(contents);
    return name;
}

namespace {

// The name up to its first 0xA0 (at most 16 bytes).
std::string image_contents_trimmed(const BYTE *name) {
    std::string s;
    // A zero byte also ends the name, so the result can be shorter than 16 bytes even without
    // padding.
    for (unsigned int i = 0; i < IMAGE_CONTENTS_NAME_LEN && name[i] != 0 && name[i] != 0xa0; i++) {
        s.push_back(static_cast<char>(name[i]));
    }
    return s;
}

} // namespace

// Builds the listing in a string and returns a separate allocation, which the caller frees. Any
// nonzero rule selects the literals with reversed letter case, but only rule 1 converts the
// finished text from PETSCII to ASCII.
char *image_contents_to_string(image_contents_t *contents, unsigned int conversion_rule) {
    if (contents == nullptr) {
        return nullptr;
    }
    std::string text = "\n0 \"";
    text.append(reinterpret_cast<const char *>(contents->name));
    text.append("\" ");
    text.append(reinterpret_cast<const char *>(contents->id));
    if (contents->file_list == nullptr) {
        text.append(conversion_rule ? "\n(eMPTY IMAGE.)" : "\n(EMPTY IMAGE.)");
    }
    for (image_contents_file_list_t *p = contents->file_list; p != nullptr; p = p->next) {
        char size[16];
        // Left-justified in five columns: a size of 12 becomes "12" and three spaces, which keeps
        // the names aligned.
        std::snprintf(size, sizeof size, "%-5u", p->size);
        const std::string name = image_contents_trimmed(p->name);
        text.append("\n");
        text.append(size);
        text.append(" \"" + name + "\" ");
        // The closing quote follows the trimmed name directly, so the padding goes after it: a
        // 5-character name gets 11 spaces. The trimmed name never exceeds 16 characters, so the
        // subtraction cannot wrap.
        text.append(IMAGE_CONTENTS_NAME_LEN - name.size(), ' ');
        text.append(reinterpret_cast<const char *>(p->type));
    }
    // Zero is a real count and prints a line; a negative value suppresses it.
    if (contents->blocks_free >= 0) {
        char line[40];
        std::snprintf(line, sizeof line,
                      conversion_rule ? "\n%d blocks free." : "\n%d BLOCKS FREE.",
                      contents->blocks_free);
        text.append(line);
    }
    text.append("\n");
    char *out = lib_stralloc(text.c_str());
    if (conversion_rule == 1) {
        charset_petconvstring(reinterpret_cast<BYTE *>(out), CONVERT_TO_ASCII);
    }
    return out;
}

char *image_contents_read_string(unsigned int type, const char *filename, unsigned int unit,
                                 unsigned int conversion_rule) {
    image_contents_t *contents = image_contents_read(type, filename, unit);
    if (contents == nullptr) {
        return nullptr;
    }
    char *s = image_contents_to_string(contents, conversion_rule);
    image_contents_destroy(contents);
    return s;
}

namespace {

// Stores a new line in the slot that tail points at, without moving tail; the caller must step to
// the new line's next field before adding another, or the slot would be overwritten and the
// earlier line lost. The text is passed as a C string, so a zero byte would cut it short.
void image_contents_add_line(image_contents_screencode_t **tail, const std::string &petscii) {
    image_contents_screencode_t *line = static_cast<image_contents_screencode_t *>(
        lib_calloc(1, sizeof(image_contents_screencode_t)));
    charset_petcii_to_screencode_line(reinterpret_cast<const BYTE *>(petscii.c_str()), &line->line,
                                      &line->length);
    *tail = line;
}

} // namespace

image_contents_screencode_t *image_contents_to_screencode(image_contents_t *contents) {
    if (contents == nullptr) {
        return nullptr;
    }
    image_contents_screencode_t *first = nullptr;
    image_contents_screencode_t **tail = &first;
    std::string head = "0 \"";
    head.append(reinterpret_cast<const char *>(contents->name));
    head.append("\" ");
    head.append(reinterpret_cast<const char *>(contents->id));
    image_contents_add_line(tail, head);
    tail = &(*tail)->next;
    if (contents->file_list == nullptr) {
        image_contents_add_line(tail, "(eMPTY IMAGE.)");
        tail = &(*tail)->next;
    }
    for (image_contents_file_list_t *p = contents->file_list; p != nullptr; p = p->next) {
        char size[16];
        std::snprintf(size, sizeof size, "%-5u", p->size);
        std::string line = size;
        line.append(" \"");
        bool quoted = false;
        for (unsigned int i = 0; i < IMAGE_CONTENTS_NAME_LEN; i++) {
            BYTE c = p->name[i];
            // The first 0xA0 becomes the closing quote and later bytes are kept: "AB" with 14
            // padding bytes turns into AB, a quote and 13 padding bytes.
            if (c == 0xa0 && !quoted) {
                c = '"';
                quoted = true;
            }
            // Zero bytes become spaces because the line is later handed on as a C string.
            line.push_back(c == 0 ? ' ' : static_cast<char>(c));
        }
        // A name without padding fills all 16 columns and gets its quote here; otherwise a space
        // takes that column.
        line.push_back(quoted ? ' ' : '"');
        // With a size of up to five digits the line is 5 + 2 + 16 + 1 = 24 characters long here,
        // so this adds one space and the type starts at the same column as in the text form.
        line.resize(25, ' ');
        line.append(reinterpret_cast<const char *>(p->type));
        image_contents_add_line(tail, line);
        tail = &(*tail)->next;
    }
    if (contents->blocks_free >= 0) {
        char line[40];
        std::snprintf(line, sizeof line, "%d BLOCKS FREE.", contents->blocks_free);
        image_contents_add_line(tail, line);
    }
    return first;
}

void image_contents_screencode_destroy(image_contents_screencode_t *c) {
    while (c != nullptr) {
        image_contents_screencode_t *next = c->next;
        // Each line's character buffer is a separate allocation and has to be freed before the
        // node that points to it.
        lib_free(c->line);
        lib_free(c);
        c = next;
    }
}
