// The document schema: a golden list of every object and property in the order the program
// exchanges them, and a walk over the whole document through the schema's property tables
// that checks every default and reads back a distinct value from every property.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "qdl_test_support.h"

using namespace QnQdl;

namespace {

// Turns the schema's property tables into lines of text to compare with typed-in ones, then drives
// a live document through the same tables. The text half needs no document: type_name and the two
// describe overloads build a line for each kind. The walk half gets a new manager for each test
// from the ManagerTest fixture and leaves the recursion to SchemaWalk. The words returned here are
// part of the expected text, so changing one, such as Table for FloatTable or List for Collection,
// breaks each golden line that uses it.
const char *type_name(EQdlType type) {
    switch (type) {
    case EQdlType::Bool:
        return "Bool";
    case EQdlType::Int:
        return "Int";
    case EQdlType::Double:
        return "Double";
    case EQdlType::Point:
        return "Point";
    case EQdlType::Pair:
        return "Pair";
    case EQdlType::Colour:
        return "Colour";
    case EQdlType::Text:
        return "Text";
    case EQdlType::Url:
        return "Url";
    case EQdlType::FloatTable:
        return "Table";
    case EQdlType::PointList:
        return "Points";
    case EQdlType::Node:
        return "Node";
    case EQdlType::Object:
        return "Object";
    case EQdlType::Collection:
        return "List";
    }
    return "?";
}

// "Accessor:Type", with the kind of a sub-object or collection and the count of an indexed row.
std::string describe(const QdlPropertyInfo &p) {
    // The suffixes follow in a fixed order, kind before count, because the golden lines are
    // compared as whole strings. A camera's extension becomes "Extension:Object(CameraEx)", and a
    // row of five pairs becomes "RegionA:Pair[5]".
    std::string s = std::string(p.accessor) + ":" + type_name(p.type);
    if (p.kind)
        s += "(" + std::string(p.kind->name) + ")";
    // An index_count of zero marks a property that is not indexed, so it gets no brackets.
    if (p.index_count)
        s += "[" + std::to_string(p.index_count) + "]";
    return s;
}

// Joins the properties in table order with one space between them and none at the ends, so a
// swapped pair of properties changes the line as surely as a renamed one does. A table without
// properties gives an empty string.
std::string describe(const QdlObjectInfo &info) {
    std::string s;
    for (int i = 0; i < info.property_count; ++i) {
        if (i) s += ' ';
        s += describe(info.properties[i]);
    }
    return s;
}

// Typed from the property lists of the documents' roads, not from the schema.
const std::map<std::string, std::string> golden = {
    {"DateTime", "Month:Int Day:Int Hour:Int Minute:Int"},
    {"Location", "Latitude:Int Longitude:Int TimeZone:Int DaylightSaving:Bool"},
    {"Render", "RayTracing:Bool Shadows:Bool Transparency:Bool Alpha:Bool ReflectionDepth:Int "
               "RefractionDepth:Int Height:Int Width:Int Output:Url Format:Int Antialiasing:Int Option:Bool "
               "First:Int Last:Int"},
    {"Movie", "Codec:Int Depth:Int SpatialQuality:Int TemporalQuality:Int Rate:Double KeyRate:Int"},
    {"AmbientLight", "Colour:Colour"},
    {"Fog", "Enabled:Bool Colour:Colour DensityUp:Double DensityHorizontal:Double DensityDown:Double "
            "VerticalSpread:Double Near:Double Far:Double Turbulence:Double"},
    {"Background",
     "Kind:Int FirstColour:Colour SecondColour:Colour Direction:Point Exponent:Double Image:Url "
     "Angle:Double Rotation:Double"},
    {"CameraEx", "Flags:Int FocusPoint:Point FocusMode:Int InverseFocusDistance:Double FocusValue:Double"},
    {"Camera", "Name:Text Eye:Point Target:Point Roll:Double FieldOfView:Double Extension:Object(CameraEx)"},
    {"Leaf", "Diffuse:Colour Transmission:Colour Specular:Colour Reflection:Colour AngleColour:Colour "
             "AngleExponent:Double RefractionIndex:Double Exponent:Double"},
    {"Turbulence", "Child:Node Origin:Point Frequency:Point Amplitude:Point Strength:Double Noise:Table"},
    {"Solid",
     "Child:Node Child2:Node Origin:Point AxisU:Point AxisV:Point AxisW:Point Cell:Point Threshold:Point "
     "Centre:Point PatternFlags:Int Smooth:Bool Mode:Int ProfileU:Table ProfileV:Table ProfileW:Table"},
    {"Mapping",
     "Child:Node Texture:Url OwnMap:Bool Normal:Point Origin:Point AxisU:Point AxisV:Point Angle:Double "
     "SizeV:Double SizeU:Double Bump:Double OffsetU:Double OffsetV:Double GapU:Double GapV:Double "
     "Exponent:Double RepeatU:Bool RepeatV:Bool Specular:Colour Transmission:Colour Reflection:Colour "
     "CutRange:Bool CutKey:Bool KeyColour:Colour CutKey2:Bool KeyColour2:Colour UAsStored:Bool "
     "VMirrored:Bool Projection:Int ParallelOnly:Bool Registered:Bool ComputedDiffuse:Bool "
     "BaseColour:Colour BaseFactor:Double"},
    {"Shading", "ShaderFile:Url Root:Node"},
    {"Material", "Name:Text Visible:Bool CastsShadows:Bool SmoothingCosine:Double TextureScale:Double "
                 "Shading:Object(Shading)"},
    {"Light",
     "Name:Text Type:Int On:Bool Colour:Colour Power:Double FirstDistance:Double SecondDistance:Double "
     "Position:Point Target:Point ConeAngle:Double ConeValue:Double ShadowMode:Int Fraction:Double "
     "MapSize:Int Bias:Double BouncePoints:Bool BounceValue:Double Quality:Int"},
    {"AnimationKey",
     "Roll:Double FieldOfView:Double Kind:Int FirstByte:Int SecondByte:Int FirstAngle:Double "
     "SecondAngle:Double LookAhead:Double PathSegment:Int SegmentFraction:Double SecondSegment:Int "
     "SecondFraction:Double Target:Point"},
    {"Animation",
     "Name:Text Current:Bool Render:Bool Duration:Double ExtraFrames:Int Switch:Bool Value:Double "
     "Closed:Bool ControlPoints:Points Keys:List(AnimationKey)"},
    {"PanoramaNode", "Name:Text Position:Point Direction:Point Flags:Int FieldOfView:Double Zoom:Double "
                     "Offset:Double LinkCount:Int"},
    {"PanoramaLink",
     "NodeA:Int NodeB:Int ArrivalA:Point ArrivalB:Point ZoomA:Double ZoomB:Double OffsetA:Double "
     "OffsetB:Double RegionA:Pair[5] RegionB:Pair[5]"},
    {"ObjectView", "Name:Text Flags:Int Lens:Double Target:Point Distance:Double HorizontalSweep:Int "
                   "VerticalSweep:Int HorizontalStep:Int VerticalStep:Int HorizontalOffset:Double "
                   "VerticalOffset:Double FirstAngle:Double SecondAngle:Double StartAngle:Int"},
    {"Sun", "On:Bool DateTime:Object(DateTime) Location:Object(Location) Brightness:Double North:Double "
            "ShadowMap:Bool Fraction:Double BouncePoints:Bool BounceValue:Double Quality:Int"},
    {"Document",
     "AmbientLight:Object(AmbientLight) Fog:Object(Fog) Background:Object(Background) "
     "Cameras:List(Camera) Materials:List(Material) Lights:List(Light) Animations:List(Animation) "
     "PanoramaNodes:List(PanoramaNode) PanoramaLinks:List(PanoramaLink) "
     "ObjectViews:List(ObjectView) Sun:Object(Sun)"},
    {"SunStudy", "Render:Object(Render) Movie:Object(Movie) StepKind:Int StepMode:Int StepValue:Double "
                 "FramesPerSecond:Double Start:Object(DateTime) End:Object(DateTime) WholeRange:Bool "
                 "MovieSeconds:Int ExtraFrames:Int"},
    {"RenderOptions", "RayTracing:Bool Shadows:Bool Transparency:Bool Reflections:Int Refractions:Int"},
    {"RenderParameters", "Render:Object(Render) Movie:Object(Movie)"},
    {"PanoramaParameters", "Render:Object(Render) Movie:Object(Movie) Resolution:Int"},
    {"BillboardName", "Language:Int Text:Text"},
    {"BillboardData",
     "Names:List(BillboardName) Behaviour:Int FaceCount:Int Turn:Bool Scale:Double Normal:Point"},
    {"BillboardQuad", "P0:Point P1:Point P3:Point FirstFace:Int"},
    {"BillboardMap", "Texture:Url Origin:Point UAxis:Point VAxis:Point Width:Double Height:Double "
                     "FirstCutOutUsed:Bool FirstCutOut:Colour SecondCutOutUsed:Bool SecondCutOut:Colour "
                     "ThirdFlag:Bool"},
    {"Billboard",
     "Data:Object(BillboardData) Quads:List(BillboardQuad) Material:Int Map:Object(BillboardMap)"},
    {"PhotoInsertion",
     "Present:Bool Point:Pair[4] ReferencePoint:Pair[6] LinePoint:Point[4] Mode:Int Flag1:Bool "
     "Flag0:Bool Flag2:Bool"},
    {"ParallelView", "Name:Text Kind:Int Flags:Int Roll:Double ViewWidth:Double Eye:Point Target:Point"},
    {"ParallelParameters",
     "Render:Object(Render) Movie:Object(Movie) SecondFlag:Bool Scale:Int Resolution:Int"},
    {"DocumentEx",
     "SunStudy:Object(SunStudy) RenderOptions:Object(RenderOptions) "
     "StillParameters:Object(RenderParameters) PanoramaParameters:Object(PanoramaParameters) "
     "AnimationParameters:Object(RenderParameters) ObjectViewParameters:Object(RenderParameters) "
     "Billboards:List(Billboard) PhotoInsertion:Object(PhotoInsertion) "
     "ParallelViews:List(ParallelView) ParallelParameters:Object(ParallelParameters)"},
};

// Compares in both directions. The loop takes each kind of the schema to the golden list, which
// catches new kinds and changed properties; the second loop takes each golden name back to the
// schema, which catches a kind that was dropped. A new property therefore needs its golden line
// edited in the same place in the order.
TEST(QdlSchema, HoldsEveryObjectAndPropertyInOrder) {
    std::set<std::string> kinds;
    for (int k = 0; k < qdl_schema_kind_count; ++k) {
        const QdlObjectInfo &info = *qdl_schema_kinds[k];
        kinds.insert(info.name);
        auto it = golden.find(info.name);
        // This has to stop the test rather than only record a failure, because the next line
        // dereferences the iterator, which is not allowed for end().
        ASSERT_NE(it, golden.end()) << "kind not in the golden list: " << info.name;
        EXPECT_EQ(describe(info), it->second) << info.name;
    }
    for (const auto &[name, properties] : golden)
        EXPECT_TRUE(kinds.count(name)) << "kind missing: " << name;
}

// The set of keys starts afresh for each kind, so two kinds may share a key such as "name", but
// one kind may not use it twice.
TEST(QdlSchema, KeysAreSnakeCaseAndUniqueWithinTheirKind) {
    for (int k = 0; k < qdl_schema_kind_count; ++k) {
        const QdlObjectInfo &info = *qdl_schema_kinds[k];
        std::set<std::string> keys;
        for (int i = 0; i < info.property_count; ++i) {
            std::string key = info.properties[i].key;
            // insert() reports false in its second member when the key was already there, so the
            // repeat is named at the property that causes it.
            EXPECT_TRUE(keys.insert(key).second) << info.name << " repeats " << key;
            ASSERT_FALSE(key.empty());
            // The first character must be a letter, while later ones may also be digits or
            // underscores. The casts matter because the cctype functions are undefined for
            // negative values, which a plain char can hold for bytes above 127.
            EXPECT_TRUE(std::islower((unsigned char)key[0])) << key;
            for (char c : key)
                EXPECT_TRUE(std::islower((unsigned char)c) || std::isdigit((unsigned char)c) || c == '_')
                    << key;
        }
    }
}

// Compares addresses, so the lookup must return the schema's own table and not an equal copy.
// SchemaWalk relies on this mapping twice: its plan "cmtee" creates nodes by these letters, and it
// then finds the table of each node from the letter its kind() returns.
TEST(QdlSchema, NodeKindsCarryTheirLetters) {
    EXPECT_EQ(qdl_node_info('c'), &qdl_info_Solid);
    EXPECT_EQ(qdl_node_info('e'), &qdl_info_Leaf);
    EXPECT_EQ(qdl_node_info('m'), &qdl_info_Mapping);
    EXPECT_EQ(qdl_node_info('t'), &qdl_info_Turbulence);
    // An unknown letter and the zero character both give a null pointer, which callers have to
    // test before they use the result.
    EXPECT_EQ(qdl_node_info('x'), nullptr);
    EXPECT_EQ(qdl_node_info(0), nullptr);
}

using qdl_test::SchemaWalk;

using QdlSchemaWalk = qdl_test::ManagerTest;

// The two walks never exchange the expected values. Each starts its own counter at zero and raises
// it once per value, table or point list, so equal visiting order gives equal values. By the
// golden order the ambient colour takes 1, the fog's Enabled 2, its Colour 3 and its DensityUp 4,
// which makes DensityUp 4.25 in both walks. Only the setting walk can check defaults, as it reads
// each property before writing it.
TEST_F(QdlSchemaWalk, EveryPropertyStartsAtItsDefaultAndReadsBackWhatWasSet) {
    SchemaWalk set(false);
    // object() takes a void pointer, so the conversion to the class the table describes must
    // happen here, while the compiler still knows both types and can adjust the address for the
    // base class.
    set.object(qdl_info_Document, static_cast<CQdlDocument *>(mgr));
    set.object(qdl_info_DocumentEx, static_cast<CQdlDocumentEx *>(ex));
    // The checking walk must visit the document before the extension, as the setting walk did; the
    // other order would shift the counter and make every later comparison look for another
    // property's value.
    SchemaWalk check(true);
    check.object(qdl_info_Document, static_cast<CQdlDocument *>(mgr));
    check.object(qdl_info_DocumentEx, static_cast<CQdlDocumentEx *>(ex));

    // The sets hold table addresses, and equality works both ways: it fails for a listed kind that
    // a walk never met and for a table met in a walk but absent from the list. The four node kinds
    // are reached only through the tree that the walk builds in the shading of its one material.
    std::set<const QdlObjectInfo *> all(qdl_schema_kinds, qdl_schema_kinds + qdl_schema_kind_count);
    EXPECT_EQ(set.seen, all) << "some kind is not reachable from the manager";
    EXPECT_EQ(check.seen, all);
}

// The walk uses only the tables, so get and set could agree with each other and still reach the
// wrong member. Here a value written on one side is read on the other: 45.5 goes in through the
// accessor and out through the table, then 12.0 goes the opposite way.
TEST_F(QdlSchemaWalk, GeneratedAccessorsAndTablesMeetTheSameMembers) {
    CQdlCamera *camera = mgr->getCameras()->append(-1);
    camera->setFieldOfView(45.5);
    camera->getExtension()->setFocusMode(7);
    // Positions count from zero in the golden order: Name, Eye, Target, Roll, FieldOfView at 4 and
    // Extension at 5. The key is asserted next so that an inserted property stops the test with a
    // clear message.
    const QdlPropertyInfo &fov = qdl_info_Camera.properties[4];
    ASSERT_STREQ(fov.key, "field_of_view");
    // std::get throws if the value holds another type, so this also checks that the table delivers
    // a double. Both test numbers are exact in binary, which makes plain equality sound.
    EXPECT_EQ(std::get<double>(fov.get(camera, 0)), 45.5);
    fov.set(camera, 0, 12.0);
    EXPECT_EQ(camera->getFieldOfView(), 12.0);
    // member() returns an untyped pointer, so the cast must name the class that the property's
    // kind describes. Equal addresses show that the table hands out the camera's own sub-object,
    // not a copy.
    auto *extension = static_cast<CQdlCameraEx *>(qdl_info_Camera.properties[5].member(camera));
    EXPECT_EQ(extension, camera->getExtension());
    // The walk compares defaults with the numbers in the tables themselves, so it would accept a
    // wrong number there. These two nonzero defaults are written out and read from a manager on
    // which nothing has set them.
    EXPECT_EQ(ex->getRenderOptions()->getReflections(), 2);
    EXPECT_EQ(ex->getRenderOptions()->getRefractions(), 6);
}

} // namespace
