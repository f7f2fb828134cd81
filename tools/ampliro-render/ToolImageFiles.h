// Image files of ampliro-render: JPEG and TIFF through the program's ImageIO
// (with their metadata), PNG through libpng (ToolPngReader).
#pragma once

#include "image/BFImageBuffer.h"
#include "image/PixelLayout.h"
#include "platform/FileLocation.h"

#include <QString>

#include <boost/shared_ptr.hpp>

#include <memory>

class FilterParameters;
class ImageIO;
class RowGate;

enum class ToolFileFormat { Unsupported, Jpeg, Tiff, Png };

// By the path's suffix, as the program's own image files go.
ToolFileFormat toolFileFormat(const QString &path);

// The tool's messages about a file: "cannot read 'PATH': WHY", and so for
// write and render, with the path as shownFileName spells it (a byte that
// is not UTF-8 as \xFF).
QString cannotRead(const QString &path, const QString &why);
QString cannotWrite(const QString &path, const QString &why);
QString cannotRender(const QString &path, const QString &why);

struct ToolImage
{
    ToolImage();
    ~ToolImage();

    ToolFileFormat format = ToolFileFormat::Unsupported;
    boost::shared_ptr<BFImageBuffer> pixels; // 8-bit (0..255) or 16-bit (0..32768) samples
    PixelLayout layout;
    // The JPEG or TIFF input's file object: its metadata go into the output.
    std::unique_ptr<ImageIO> io;
    // The PNG input as it was read, and where: written over, it must still
    // be that file, in that folder (JPEG and TIFF inputs: io keeps it).
    QString path;
    FileLocation location;
    FileIdentity identity;
};

// Whether outputPath's folder (the path up to its last slash, as the system
// reads it) is there to be written in: false with a message naming the
// output otherwise, "no such folder" where it is missing or no folder, else
// the system's reason the folder cannot be looked at ("Permission
// denied"). Any length of path is looked up.
bool checkToolOutputFolder(const QString &outputPath, QString &error);
// Whether outputPath may be written: it does not exist, or is a regular
// file or a link to one. False with a message naming it otherwise (a
// pipe, a device, a folder, a link that leads to one of them or nowhere).
// The output's folder is opened for the look, and given in location: the
// save writes there, so that a folder deleted or moved during the render is
// told as such.
bool checkToolOutput(const QString &outputPath, QString &error, FileLocation *location = nullptr);

// Reads path. False with a message naming the file and the system's reason
// when it is missing, unreadable, no regular file (a pipe or a device is
// never waited on), of an unsupported format, empty or not decodable, or
// larger than the program's limits. std::bad_alloc passes.
bool loadToolImage(const QString &path, ToolImage &image, QString &error);

// The size of the image at path as loadToolImage turns it upright, from
// its header alone. False with a message naming the file when it is
// missing, unreadable, of an unsupported format or its header is damaged.
bool readToolImageSize(const QString &path, int &width, int &height, QString &error);

// Whether a file of the format can hold width x height pixels, before any
// time is spent decoding or rendering (ImageIO::checkOutputSize; its side
// limit also keeps every PNG row far below the writer's 2 GiB). False with
// a message naming outputPath.
bool outputSizeFits(const QString &outputPath, int width, int height, QString &error);

enum class ToolSave {
    Saved,
    Failed,
    // The run was asked to stop (Ctrl+C, SIGTERM) before the new file took
    // outputPath's place: a cancel, not a failure.
    Stopped,
};

// Writes result (laid out as layout) to outputPath by its suffix, through a
// temporary file that replaces outputPath only when complete. JPEG and TIFF
// carry the input's metadata when the input was JPEG or TIFF and drop alpha.
// PNG goes through libpng with fast compression. With a gate the result is
// still being rendered: rows are written as the gate releases them, and
// the save fails when the gate does. Failed with a message on failure;
// nothing is left at outputPath then, nor when it was Stopped. With a
// valid outputFolder (what checkToolOutput found) the file goes into that
// folder.
ToolSave saveToolImage(ToolImage &input, const QString &inputPath, const QString &outputPath,
                   const FilterParameters &parameters, const boost::shared_ptr<BFImageBuffer> &result,
                   const PixelLayout &layout, QString &error, const RowGate *gate = nullptr,
                   const FileLocation &outputFolder = FileLocation());
