// The predefined schemas of the XMP specification and of PDF/A itself:
// every property with the type of its value, one table.
#include "check/check.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// These URIs are the keys of the table and are compared byte for byte with the namespace a packet
// declares, so case and the final slash count. The rows of SCHEMA follow the order of these
// strings, not of the constants' names or of their declarations here: the DC rows come after those
// of XMP and TPG, since "purl" sorts after "ns". A new namespace needs its rows put where its URI
// sorts.
constexpr const char* DC = "http://purl.org/dc/elements/1.1/";
// This URI is the beginning of those of RIGHTS, MM, BJ and TPG. A string sorts before its own
// extensions, so the XMP rows stand directly before the BJ rows, and a lookup has to compare whole
// strings: a test by prefix would take a rights or media management property for one of this
// schema.
constexpr const char* XMP = "http://ns.adobe.com/xap/1.0/";
constexpr const char* RIGHTS = "http://ns.adobe.com/xap/1.0/rights/";
constexpr const char* MM = "http://ns.adobe.com/xap/1.0/mm/";
constexpr const char* BJ = "http://ns.adobe.com/xap/1.0/bj/";
constexpr const char* TPG = "http://ns.adobe.com/xap/1.0/t/pg/";
constexpr const char* PDF = "http://ns.adobe.com/pdf/1.3/";
constexpr const char* PS = "http://ns.adobe.com/photoshop/1.0/";
constexpr const char* CRS = "http://ns.adobe.com/camera-raw-settings/1.0/";
constexpr const char* EXIF = "http://ns.adobe.com/exif/1.0/";
constexpr const char* TIFF = "http://ns.adobe.com/tiff/1.0/";
constexpr const char* ID = "http://www.aiim.org/pdfa/ns/id/";
// The one property listed under this namespace, schemas, is the container in which a packet
// declares its extension schemas. Its row makes the container itself count as predefined, so that
// it needs no declaration of its own.
constexpr const char* EXT = "http://www.aiim.org/pdfa/ns/extension/";

// Sorted by namespace, then local name, for the binary search.
constexpr schema_property SCHEMA[] = {
    {CRS, "AutoBrightness", "Boolean"},
    {CRS, "AutoContrast", "Boolean"},
    {CRS, "AutoExposure", "Boolean"},
    {CRS, "AutoShadows", "Boolean"},
    {CRS, "BlueHue", "Integer"},
    {CRS, "BlueSaturation", "Integer"},
    {CRS, "Brightness", "Integer"},
    {CRS, "CameraProfile", "Text"},
    {CRS, "ChromaticAberrationB", "Integer"},
    {CRS, "ChromaticAberrationR", "Integer"},
    {CRS, "ColorNoiseReduction", "Integer"},
    {CRS, "Contrast", "Integer"},
    {CRS, "CropAngle", "Real"},
    {CRS, "CropBottom", "Real"},
    {CRS, "CropHeight", "Real"},
    {CRS, "CropLeft", "Real"},
    {CRS, "CropRight", "Real"},
    {CRS, "CropTop", "Real"},
    {CRS, "CropUnits", "Integer"},
    {CRS, "CropWidth", "Real"},
    {CRS, "Exposure", "Real"},
    {CRS, "GreenHue", "Integer"},
    {CRS, "GreenSaturation", "Integer"},
    {CRS, "HasCrop", "Boolean"},
    {CRS, "HasSettings", "Boolean"},
    {CRS, "LuminanceSmoothing", "Integer"},
    {CRS, "RawFileName", "Text"},
    {CRS, "RedHue", "Integer"},
    {CRS, "RedSaturation", "Integer"},
    {CRS, "Saturation", "Integer"},
    {CRS, "ShadowTint", "Integer"},
    {CRS, "Shadows", "Integer"},
    {CRS, "Sharpness", "Integer"},
    {CRS, "Temperature", "Integer"},
    {CRS, "Tint", "Integer"},
    {CRS, "ToneCurve", "Seq Text"},
    {CRS, "ToneCurveName", "Text"},
    {CRS, "Version", "Text"},
    {CRS, "VignetteAmount", "Integer"},
    {CRS, "VignetteMidpoint", "Integer"},
    {CRS, "WhiteBalance", "Text"},
    {EXIF, "ApertureValue", "Rational"},
    {EXIF, "BrightnessValue", "Rational"},
    {EXIF, "CFAPattern", "CFAPattern"},
    {EXIF, "ColorSpace", "Integer"},
    {EXIF, "ComponentsConfiguration", "Seq Integer"},
    {EXIF, "CompressedBitsPerPixel", "Rational"},
    {EXIF, "Contrast", "Integer"},
    {EXIF, "CustomRendered", "Integer"},
    {EXIF, "DateTimeDigitized", "Date"},
    {EXIF, "DateTimeOriginal", "Date"},
    {EXIF, "DeviceSettingDescription", "DeviceSettings"},
    {EXIF, "DigitalZoomRatio", "Rational"},
    {EXIF, "ExifVersion", "Text"},
    {EXIF, "ExposureBiasValue", "Rational"},
    {EXIF, "ExposureIndex", "Rational"},
    {EXIF, "ExposureMode", "Integer"},
    {EXIF, "ExposureProgram", "Integer"},
    {EXIF, "ExposureTime", "Rational"},
    {EXIF, "FNumber", "Rational"},
    {EXIF, "FileSource", "Integer"},
    {EXIF, "Flash", "Flash"},
    {EXIF, "FlashEnergy", "Rational"},
    {EXIF, "FlashpixVersion", "Text"},
    {EXIF, "FocalLength", "Rational"},
    {EXIF, "FocalLengthIn35mmFilm", "Integer"},
    {EXIF, "FocalPlaneResolutionUnit", "Integer"},
    {EXIF, "FocalPlaneXResolution", "Rational"},
    {EXIF, "FocalPlaneYResolution", "Rational"},
    {EXIF, "GPSAltitude", "Rational"},
    {EXIF, "GPSAltitudeRef", "Integer"},
    {EXIF, "GPSAreaInformation", "Text"},
    {EXIF, "GPSDOP", "Rational"},
    {EXIF, "GPSDestBearing", "Rational"},
    {EXIF, "GPSDestBearingRef", "Text"},
    {EXIF, "GPSDestDistance", "Rational"},
    {EXIF, "GPSDestDistanceRef", "Text"},
    {EXIF, "GPSDestLatitude", "GPSCoordinate"},
    {EXIF, "GPSDestLongitude", "GPSCoordinate"},
    {EXIF, "GPSDifferential", "Integer"},
    {EXIF, "GPSImgDirection", "Rational"},
    {EXIF, "GPSImgDirectionRef", "Text"},
    {EXIF, "GPSLatitude", "GPSCoordinate"},
    {EXIF, "GPSLongitude", "GPSCoordinate"},
    {EXIF, "GPSMapDatum", "Text"},
    {EXIF, "GPSMeasureMode", "Text"},
    {EXIF, "GPSProcessingMethod", "Text"},
    {EXIF, "GPSSatellites", "Text"},
    {EXIF, "GPSSpeed", "Rational"},
    {EXIF, "GPSSpeedRef", "Text"},
    {EXIF, "GPSStatus", "Text"},
    {EXIF, "GPSTimeStamp", "Date"},
    {EXIF, "GPSTrack", "Rational"},
    {EXIF, "GPSTrackRef", "Text"},
    {EXIF, "GPSVersionID", "Text"},
    {EXIF, "GainControl", "Integer"},
    {EXIF, "ISOSpeedRatings", "Seq Integer"},
    {EXIF, "ImageUniqueID", "Text"},
    {EXIF, "LightSource", "Integer"},
    {EXIF, "MaxApertureValue", "Rational"},
    {EXIF, "MeteringMode", "Integer"},
    {EXIF, "OECF", "OECF"},
    {EXIF, "PixelXDimension", "Integer"},
    {EXIF, "PixelYDimension", "Integer"},
    {EXIF, "RelatedSoundFile", "Text"},
    {EXIF, "Saturation", "Integer"},
    {EXIF, "SceneCaptureType", "Integer"},
    {EXIF, "SceneType", "Integer"},
    {EXIF, "SensingMethod", "Integer"},
    {EXIF, "Sharpness", "Integer"},
    {EXIF, "ShutterSpeedValue", "Rational"},
    {EXIF, "SpatialFrequencyResponse", "OECF"},
    {EXIF, "SpectralSensitivity", "Text"},
    {EXIF, "SubjectArea", "Seq Integer"},
    {EXIF, "SubjectDistance", "Rational"},
    {EXIF, "SubjectDistanceRange", "Integer"},
    {EXIF, "SubjectLocation", "Seq Integer"},
    {EXIF, "UserComment", "Lang Alt"},
    {EXIF, "WhiteBalance", "Integer"},
    {PDF, "Keywords", "Text"},
    {PDF, "PDFVersion", "Text"},
    {PDF, "Producer", "AgentName"},
    {PDF, "Trapped", "Text"},
    {PS, "AuthorsPosition", "Text"},
    {PS, "CaptionWriter", "ProperName"},
    {PS, "Category", "Text"},
    {PS, "City", "Text"},
    {PS, "ColorMode", "Integer"},
    {PS, "Country", "Text"},
    {PS, "Credit", "Text"},
    {PS, "DateCreated", "Date"},
    {PS, "Headline", "Text"},
    {PS, "History", "Text"},
    {PS, "ICCProfile", "Text"},
    {PS, "Instructions", "Text"},
    {PS, "Source", "Text"},
    {PS, "State", "Text"},
    {PS, "SupplementalCategories", "Bag Text"},
    {PS, "TransmissionReference", "Text"},
    {PS, "Urgency", "Integer"},
    {TIFF, "Artist", "ProperName"},
    {TIFF, "BitsPerSample", "Seq Integer"},
    {TIFF, "Compression", "Integer"},
    {TIFF, "Copyright", "Lang Alt"},
    {TIFF, "DateTime", "Date"},
    {TIFF, "ImageDescription", "Lang Alt"},
    {TIFF, "ImageLength", "Integer"},
    {TIFF, "ImageWidth", "Integer"},
    {TIFF, "Make", "ProperName"},
    {TIFF, "Model", "ProperName"},
    {TIFF, "Orientation", "Integer"},
    {TIFF, "PhotometricInterpretation", "Integer"},
    {TIFF, "PlanarConfiguration", "Integer"},
    {TIFF, "PrimaryChromaticities", "Seq Rational"},
    {TIFF, "ReferenceBlackWhite", "Seq Rational"},
    {TIFF, "ResolutionUnit", "Integer"},
    {TIFF, "SamplesPerPixel", "Integer"},
    {TIFF, "Software", "AgentName"},
    {TIFF, "TransferFunction", "Seq Integer"},
    {TIFF, "WhitePoint", "Seq Rational"},
    {TIFF, "XResolution", "Rational"},
    {TIFF, "YCbCrCoefficients", "Seq Rational"},
    {TIFF, "YCbCrPositioning", "Integer"},
    {TIFF, "YCbCrSubSampling", "Seq Integer"},
    {TIFF, "YResolution", "Rational"},
    {XMP, "Advisory", "Bag XPath"},
    {XMP, "BaseURL", "URL"},
    {XMP, "CreateDate", "Date"},
    {XMP, "CreatorTool", "AgentName"},
    {XMP, "Identifier", "Bag Text"},
    {XMP, "Label", "Text"},
    {XMP, "MetadataDate", "Date"},
    {XMP, "ModifyDate", "Date"},
    {XMP, "Nickname", "Text"},
    {XMP, "Rating", "Integer"},
    {XMP, "Thumbnails", "Alt Thumbnail"},
    {BJ, "JobRef", "Bag Job"},
    {MM, "DerivedFrom", "ResourceRef"},
    {MM, "DocumentID", "URI"},
    {MM, "History", "Seq ResourceEvent"},
    {MM, "Ingredients", "Bag ResourceRef"},
    {MM, "InstanceID", "URI"},
    {MM, "LastURL", "URL"},
    {MM, "ManageTo", "URI"},
    {MM, "ManageUI", "URI"},
    {MM, "ManagedFrom", "ResourceRef"},
    {MM, "Manager", "AgentName"},
    {MM, "ManagerVariant", "Text"},
    {MM, "OriginalDocumentID", "URI"},
    {MM, "RenditionClass", "RenditionClass"},
    {MM, "RenditionOf", "ResourceRef"},
    {MM, "RenditionParams", "Text"},
    {MM, "SaveID", "Integer"},
    {MM, "VersionID", "Text"},
    {MM, "Versions", "Seq Version"},
    {RIGHTS, "Certificate", "URL"},
    {RIGHTS, "Marked", "Boolean"},
    {RIGHTS, "Owner", "Bag ProperName"},
    {RIGHTS, "UsageTerms", "Lang Alt"},
    {RIGHTS, "WebStatement", "URL"},
    {TPG, "Colorants", "Seq Colorant"},
    {TPG, "Fonts", "Bag Font"},
    {TPG, "MaxPageSize", "Dimensions"},
    {TPG, "NPages", "Integer"},
    {TPG, "PlateNames", "Seq Text"},
    {DC, "contributor", "Bag ProperName"},
    {DC, "coverage", "Text"},
    {DC, "creator", "Seq ProperName"},
    {DC, "date", "Seq Date"},
    {DC, "description", "Lang Alt"},
    {DC, "format", "MIMEType"},
    {DC, "identifier", "Text"},
    {DC, "language", "Bag Locale"},
    {DC, "publisher", "Bag ProperName"},
    {DC, "relation", "Bag Text"},
    {DC, "rights", "Lang Alt"},
    {DC, "source", "Text"},
    {DC, "subject", "Bag Text"},
    {DC, "title", "Lang Alt"},
    {DC, "type", "Bag Text"},
    {EXT, "schemas", "Bag Schema"},
    {ID, "amd", "Text"},
    {ID, "conformance", "Text"},
    {ID, "corr", "Text"},
    {ID, "part", "Integer"},
    {ID, "rev", "Integer"},
};

// Orders the table's rows by namespace, then local name.
bool
before(const schema_property& a, std::string_view ns, std::string_view local)
{
    // The comparison is by bytes, with capitals before small letters, and the table must be sorted
    // the same way: FNumber stands before FileSource, and ManageUI before ManagedFrom. An
    // alphabetical order that ignores case would break the search.
    int c = std::string_view(a.ns).compare(ns);
    // The local name decides only between rows of the same namespace. The comparison is strict, so
    // a row equal to the key is not before it, and the search stops on that row instead of going
    // past it.
    return c < 0 || (c == 0 && std::string_view(a.local) < local);
}

} // namespace

// A binary search finds the first row not before the key, and that row is then compared with the
// key, since it may be only a neighbour. For Producer in the PDF namespace it is the row itself,
// with type AgentName. For Creator in the same namespace it is the Keywords row, whose local name
// differs, so the result is nullptr.
const schema_property*
find_predefined(std::string_view ns, std::string_view local)
{
    // Checked while compiling, at no cost when the program runs.
    static_assert(std::size(SCHEMA) > 0);
    // The key has two parts, so the lambda captures them and the 0 only fills the value argument
    // that lower_bound requires; its int parameter is ignored. The search relies on the table
    // being sorted by the order of before. A row out of place could hide itself or others from the
    // lookup, and of two rows with the same key only the first could be found.
    const schema_property* it =
        std::lower_bound(std::begin(SCHEMA), std::end(SCHEMA), 0,
                         [&](const schema_property& a, int) { return before(a, ns, local); });
    // The test for the end comes first because a key that sorts after the last row, such as a name
    // after rev in the ID namespace, leaves it one past the table, where nothing may be read. The
    // two inequalities compare text, not pointers, because one side of each is a string_view.
    if (it == std::end(SCHEMA) || it->ns != ns || it->local != local) {
        // An unknown namespace and an unknown name in a known namespace give the same nullptr; a
        // caller that must tell them apart can ask is_predefined_ns.
        return nullptr;
    }
    // The pointer leads into the constant table, so it stays valid for the whole run and the
    // caller must not free it. It does not depend on the storage behind ns or local.
    return it;
}

// A namespace counts as predefined when at least one row of SCHEMA has it; there is no separate
// list to keep in step, so adding the first row of a schema is enough.
bool
is_predefined_ns(std::string_view ns)
{
    // The search goes to the start of the namespace's block of rows in the same order
    // find_predefined uses, which avoids a scan of the table. For the XMP namespace that is the
    // Advisory row.
    const schema_property* it =
        std::lower_bound(std::begin(SCHEMA), std::end(SCHEMA), 0,
                         [&](const schema_property& a, int) { return before(a, ns, ""); });
    // Only the namespace is compared, as any property of the schema will do. A namespace without
    // rows lands on the first row of the next one, or on the end, and both give false.
    return it != std::end(SCHEMA) && it->ns == ns;
}
