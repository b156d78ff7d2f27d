/*
 * Holds the catalogue as two constant tables and renders them as CR LF texts, one of names and one
 * of titles. Line n of one text belongs to line n of the other, because both methods walk the name
 * table from its start to its end. The objects keep no state, so each call builds its text afresh.
 */
#include "inventory/SistemasQuarvel.h"

#include <iterator>

namespace {

// The position is the entry's number: QuarvelUpdate is 1 and JvControls140 is 12. Inserting or
// removing a name in the middle would renumber everything after it, so a new name can only go at
// the end. A name may stand twice, as JvControls140 does, so a name alone does not settle a
// number.
const char *const Sistemas[] = {
    "QuarvelUpdate",
    "QVMateriais",
    "QVInternacao",
    "QVProntoAtendimento",
    "QVFinanceiro",
    "QVFaturamento",
    "QVUpload",
    "QVEnfermagem",
    "QVPkgBase",
    "QVPkgCadastros",
    "QVPkgRelatoriosImpressos",
    "JvControls140",
    "adortl140",
    "cxDataD14",
    "cxEditorsD14",
    "cxExportD14",
    "cxExtEditorsD14",
    "cxGridD14",
    "cxLibraryD14",
    "cxPageControlD14",
    "dbexpress140",
    "dbrtl100",
    "dbrtl140",
    "dbxcds140",
    "DbxCommonDriver140",
    "DBXFirebirdDriver140",
    "designide140",
    "dsnap100",
    "dsnap140",
    "dxCoreD14",
    "dxGDIPlusD14",
    "dxSkinBlackD14",
    "dxSkinBlueD14",
    "dxSkinCaramelD14",
    "dxSkinCoffeeD14",
    "dxSkinDarkRoomD14",
    "dxSkinDarkSideD14",
    "dxSkinFoggyD14",
    "dxSkinGlassOceansD14",
    "dxSkiniMaginaryD14",
    "dxSkinLilianD14",
    "dxSkinLiquidSkyD14",
    "dxSkinLondonLiquidSkyD14",
    "dxSkinMcSkinD14",
    "dxSkinMoneyTwinsD14",
    "dxSkinOffice2007BlackD14",
    "dxSkinOffice2007BlueD14",
    "dxSkinOffice2007GreenD14",
    "dxSkinOffice2007PinkD14",
    "dxSkinOffice2007SilverD14",
    "dxSkinOffice2010BlackD14",
    "dxSkinOffice2010BlueD14",
    "dxSkinOffice2010SilverD14",
    "dxSkinPumpkinD14",
    "dxSkinsCoreD14",
    "dxSkinscxPCPainterD14",
    "dxSkinSevenD14",
    "dxSkinSharpD14",
    "dxSkinSilverD14",
    "dxSkinSpringTimeD14",
    "dxSkinStardustD14",
    "dxSkinSummer2008D14",
    "dxSkinValentineD14",
    "dxSkinXmas2008BlueD14",
    "dxThemeD14",
    "fqb140",
    "frx14",
    "frxDB14",
    "frxe14",
    "frxTee14",
    "fs14",
    "fsDB14",
    "fsTee14",
    "ibxpress140",
    "IndyCore140",
    "IndyProtocols140",
    "IndySystem140",
    "inet100",
    "inet140",
    "Instalador",
    "Jcl140",
    "JclVcl140",
    "JvCore140",
    "JvCustom140",
    "JvDB140",
    "JvControls140",
    "JvDlgs140",
    "JvStdCtrls140",
    "JvSystem140",
    "madBasic_",
    "madDisAsm_",
    "madExcept_",
    "rtl100",
    "rtl140",
    "soaprtl100",
    "soaprtl140",
    "tee8140",
    "teeui8140",
    "Tiss",
    "vcl100",
    "vcl140",
    "vclactnband140",
    "vcldb100",
    "vcldb140",
    "vclie140",
    "vclimg140",
    "vclsmp140",
    "vclx140",
    "xmlrtl100",
    "xmlrtl140",
};

// The first 11 names, up to QVPkgRelatoriosImpressos, have titles of their own, matched by
// position. The explicit size makes the compiler reject an extra title, but a title too few would
// leave a null pointer in the last slot, so the constant and the table change together.
constexpr qsizetype NamedTitles = 11;
const char *const Titles[NamedTitles] = {
    "QuarvelUpdate",
    "QVMateriais",
    "QVInternacao - Controle de internamentos hospitalares",
    "QVProntoAtendimento",
    "QVFinanceiro",
    "QVFaturamento",
    "QVUpLoad",
    "QVEnfermagem",
    "Pacote Base",
    "Pacote Cadastro",
    "Pacote Relatorio e impresso",
};
// The title of every entry from the 12th on, including those such as Instalador and Tiss.
const char *const PackageTitle = "Pacote para dependencia de ambiente";

const QLatin1String LineBreak("\r\n");

} // namespace

QString TSistemasQuarvel::GetSistemas() const {
    QString text;
    // The last name gets a line break as well, so splitting the text at CR LF gives one empty
    // piece at the end.
    for (const char *name : Sistemas)
        text += QLatin1String(name) + LineBreak;
    return text;
}

QString TSistemasQuarvel::GetTitle() const {
    QString text;
    // The bound is the size of Sistemas, not of Titles, which keeps the line counts of both texts
    // equal as names are added. Index 10 still takes "Pacote Relatorio e impresso"; index 11 is
    // the first to take the package title.
    for (qsizetype n = 0; n < qsizetype(std::size(Sistemas)); ++n)
        text += QLatin1String(n < NamedTitles ? Titles[n] : PackageTitle) + LineBreak;
    return text;
}
