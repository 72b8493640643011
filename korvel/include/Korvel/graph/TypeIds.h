#pragma once

#include "Tavrix/RunTimeTyped.h"

namespace Korvel
{

/// The fixed run-time type ids of the library's classes. Every class has its
/// own, from 110000 upwards; each subsystem adds the ids of its classes here.
/// Nested classes take their enclosing class's name as a prefix
/// (`SpreadsheetRowsPlugTypeId` for `Spreadsheet::RowsPlug`).
enum TypeIds : Tavrix::TypeId
{
	GraphComponentTypeId = 110000,
	NodeTypeId = 110001,
	PlugTypeId = 110002,
	ValuePlugTypeId = 110003,
	FloatPlugTypeId = 110004,
	IntPlugTypeId = 110005,
	StringPlugTypeId = 110006,
	ScriptNodeTypeId = 110007,
	ApplicationRootTypeId = 110008,
	ScriptContainerTypeId = 110009,
	SetTypeId = 110010,
	ObjectPlugTypeId = 110011,
	NameValuePlugTypeId = 110012,
	V2fPlugTypeId = 110013,
	V3fPlugTypeId = 110014,
	V2iPlugTypeId = 110015,
	V3iPlugTypeId = 110016,
	Color3fPlugTypeId = 110017,
	Color4fPlugTypeId = 110018,
	SplineffPlugTypeId = 110019,
	SplinefColor3fPlugTypeId = 110020,
	M33fPlugTypeId = 110021,
	M44fPlugTypeId = 110022,
	BoolPlugTypeId = 110023,
	AtomicBox2fPlugTypeId = 110024,
	IntVectorDataPlugTypeId = 110025,
	FloatVectorDataPlugTypeId = 110026,
	StringVectorDataPlugTypeId = 110027,
	V3fVectorDataPlugTypeId = 110028,
	StandardSetTypeId = 110029,
	ChildSetTypeId = 110030,
	BoolVectorDataPlugTypeId = 110031,
	AnimationTypeId = 110032,
	AnimationCurvePlugTypeId = 110033,
	PreferencesTypeId = 110034,
	ObjectVectorPlugTypeId = 110035,
	Box2iPlugTypeId = 110036,
	Box3iPlugTypeId = 110037,
	Box2fPlugTypeId = 110038,
	Box3fPlugTypeId = 110039,
	ExpressionTypeId = 110041,
	ContextProcessorTypeId = 110042,
	TimeWarpTypeId = 110043,
	TransformPlugTypeId = 110044,
	AtomicBox3fPlugTypeId = 110045,
	AtomicBox2iPlugTypeId = 110046,
	CompoundObjectPlugTypeId = 110047,
	CompoundDataPlugTypeId = 110048,
	ContextVariablesTypeId = 110049,
	RandomTypeId = 110050,
	DependencyNodeTypeId = 110051,
	AtomicCompoundDataPlugTypeId = 110052,
	BoxTypeId = 110053,
	InternedStringVectorDataPlugTypeId = 110054,
	SplinefColor4fPlugTypeId = 110055,
	NumericBookmarkSetTypeId = 110056,
	NameSwitchTypeId = 110057,
	Transform2DPlugTypeId = 110058,
	ReferenceTypeId = 110059,
	ComputeNodeTypeId = 110060,
	SpreadsheetTypeId = 110061,
	Color3fVectorDataPlugTypeId = 110062,
	ActionTypeId = 110063,
	SimpleActionTypeId = 110064,
	SetValueActionTypeId = 110065,
	CompoundActionTypeId = 110066,
	ArrayPlugTypeId = 110068,
	BackdropTypeId = 110069,
	SwitchTypeId = 110070,
	SpreadsheetCellPlugTypeId = 110071,
	PathMatcherDataPlugTypeId = 110072,
	SubGraphTypeId = 110073,
	DotTypeId = 110074,
	PathTypeId = 110075,
	PathFilterTypeId = 110076,
	CompoundPathFilterTypeId = 110077,
	LeafPathFilterTypeId = 110078,
	MatchPatternPathFilterTypeId = 110079,
	FileSystemPathTypeId = 110080,
	LoopTypeId = 110081,
	FileSequencePathFilterTypeId = 110082,
	M44fVectorDataPlugTypeId = 110083,
	V2iVectorDataPlugTypeId = 110084,
	BoxIOTypeId = 110085,
	BoxInTypeId = 110086,
	BoxOutTypeId = 110087,
	DeleteContextVariablesTypeId = 110088,
	SpreadsheetRowsPlugTypeId = 110089,
	SpreadsheetRowPlugTypeId = 110090,
	ShufflePlugTypeId = 110091,
	ShufflesPlugTypeId = 110092,
	EditScopeTypeId = 110093,
	M33fVectorDataPlugTypeId = 110095,

	FirstTypeId = 110000,
	LastTypeId = 110095
};

/// True for the ids of the library's own classes. Every one of them answers
/// `isInstanceOf` for its own id and its library bases' ids inline, so for
/// these ids an inline "no" is final and the type registry need not be asked.
constexpr bool isLibraryTypeId( Tavrix::TypeId typeId )
{
	return typeId >= FirstTypeId && typeId <= LastTypeId;
}

} // namespace Korvel

/// Declares the run-time typing members of a library class, whose type name
/// is "Korvel::" followed by the class name and whose id is the class's entry
/// in `Korvel::TypeId`. Ends in a private section, as the core form does.
///
/// `TypedClass` names the class that declared the id, so that code can tell
/// a class with an id of its own from a subclass that inherits its base's.
#define KORVEL_DECLARE_RUNTIMETYPED( TYPE, BASE ) \
	public : \
		using TypedClass = TYPE; \
	TAVRIX_DECLARE_RUNTIMETYPED( TYPE, Korvel::TYPE##TypeId, "Korvel::" #TYPE, BASE )

/// Registers a library class with the core type registry when the library is
/// loaded. Use once, in the class's source file, at namespace scope.
#define KORVEL_DEFINE_RUNTIMETYPED( TYPE ) \
	TAVRIX_DEFINE_RUNTIMETYPED( TYPE )

/// As `KORVEL_DECLARE_RUNTIMETYPED`, for a class nested in `OUTER`: its type
/// name is "Korvel::OUTER::TYPE" and its id the entry `OUTER##TYPE##TypeId`.
#define KORVEL_DECLARE_NESTED_RUNTIMETYPED( OUTER, TYPE, BASE ) \
	public : \
		using TypedClass = TYPE; \
	TAVRIX_DECLARE_RUNTIMETYPED( TYPE, Korvel::OUTER##TYPE##TypeId, "Korvel::" #OUTER "::" #TYPE, BASE )

/// `KORVEL_DEFINE_RUNTIMETYPED` for a class nested in `OUTER`.
#define KORVEL_DEFINE_NESTED_RUNTIMETYPED( OUTER, TYPE ) \
	namespace { const Tavrix::TypeDescription<OUTER::TYPE> g_##OUTER##TYPE##TypeDescription; }
