// The variable dictionary's content: for every variable the laboratory names
// that select it (include) and the ones that must not (exclude), as
// comma-separated wildcard lists ("*" any text, "?" one character, "[..]" a
// character set; anchored at each end that has no "*"). Matching ignores case.
// Other characters reach the expression as they stand, so a literal "+" is
// written "[+]".
//
// Rows are tried in id order and the first that accepts a name wins, so a
// broad pattern early in the table takes names from later rows; the excludes
// of the early rows exist to let those names through. vmr/LabNames.md tells
// where the names come from; tests/vmr/LabSpecTest.cpp holds the names each
// row must and must not take.
#include "vmr/HqVariablesTable.h"

#include <array>

namespace orvex {

namespace {

// Columns by position: the id, a number, the exclude list, the include list, a code (empty in many
// rows) and the display name. A name must match the include list and nothing in the exclude list.
// For example, "U-ALBUMIN" fails rows 1–3 and matches row 4's "U-ALBUM*". It matches none of row
// 4's excludes ("*D*", "*[CK]REAT*" ...), so it becomes 4. "F-GLUKOSE" matches row 2's "F-*" but
// also its exclude "*GLU*", so it moves on to later rows. Rows 141 and 147–149 have empty include
// lists. Rows 158–166 include only their own code, so each accepts exactly that name.
constexpr TVarSpecRow kRows[] = {
    // --- specimens without a variable of their own, urine -------------------
    {1, 0, "X-FEV*,X-FVC*,X-PEF*", "X-*", "", "X-Unspec"},
    {2, 0, "*GLU*,*BL*SUK*,*INSULIN*",
     "F-*,FÆ-*,FÆCES*,FECES*,FAECES*,FECAL*,FAECAL*,* I FÆCES,* I FECES,*AVFØRING*", "", "FÆ-Unspec"},
    {3, 250, "*MI[CK]*,*[CK]REA*,*IND*,*/*", "DU-ALBUM*,*U-ALB*D*", "DU_PROTE", "dU-Total protein"},
    {4, 0, "*MI[CK]*,*D*,*REM*,*STI*,*KVAL*,*[CK]REAT*", "U-ALBUM*", "", "U-Albumine"},
    {5, 269, "DU*,*D*GN*", "MI[CK]*ALTEST*,*MI[CK]RAL*,*MI[CK]*ALB*,U*ALB*MI[CK]*,U-M*ALB*,MALB,MALU", "",
     "U-Microalbumin"},
    {6, 360, "", "*A*[CK]*RAT*,A/[CK],*RATIO*A*C*,M*ALB*RAT*,*ALB/*[CK]REA*,AK*RATIO*,U-A[CK]R,A[CK]R", "U_ACR",
     "U-ACR alb/kreat ratio"},
    // Every other urine test; those with a variable further down are let through.
    {7, 0,
     "*CHLAMYD*,*KLAMYD*,*HCG*,*GRAVID*,*DYRKNING*,*BAKTERI*,*NARKOTIKA*,*RUSMID*,*AMFETAMIN*,*CANNABI*,*OPIAT*,"
     "*BENZODIAZEPIN*,*KOKAIN*,*METADON*,*BUPRENORFIN*",
     "U-*,U *,U.*,DU-*,SU-*,URIN-*,URIN *,*-URIN,* I URIN,*URINSTIX*,STIX*", "", "U-Unspec"},

    // --- vital signs ----------------------------------------------------------
    {8, 0, "", "H,HEIGHT,H*GDE,H*YDE,MCXHOJDE,* HØYDE,HØYDEN,HØJDE,højde,L[äÄ]NGD*", "HT", "Høyde"},
    {9, 0, "", "V,WEIGHT,V[EI]KT,VEIER,V[äÄ]GER,V[åÅ]G,MCXVAEGT,* VEKT,V[IE]KTEN,V[Ææ]GT,KL[æÆ]R", "WT", "Vekt"},
    {10, 0, "", "BMI,KMI,Kroppsmasseindeks", "BMI", "Kroppsmasseindeks"},
    {11, 0, "RATIO", "MIDJ[EA]*,TALJE*,LIVVIDD*,LIVMÅL*,BUKOMF*", "TALJE", "Midjemål"},
    {12, 0, "RATIO", "HOFTE*,", "HOFTE", "Hofteomkrets"},
    {13, 0, "*DIA*,*SYS*,*TRA*", "BT,BLODTR*", "BP", "Blodtrykk"},
    {14, 0, "*DIA*", "SBP,SBT,MCXBTSYS,SBP_UNSPEC,*BT SYS*,BL*SYS*", "SYSBP", "SysBT"},
    {15, 0, "", "DBP,DBT,MCXBTDIA,DBP_UNSPEC,*BT DIA*,BL*DIA*", "DIABP", "DiaBT"},
    {16, 0, "", "PULS,HR,MCXPULS", "HR", "Puls"},

    // --- coagulation ----------------------------------------------------------
    {17, 0, "",
     "*CEPHOTEST*,*KEFOTEST*,*CEFOTEST*,APTT,*-APTT,APTT *,*-APTT *,*CEPHALINTID*,*KEFALINTID*,"
     "*PARTIELL TROMBOPLASTINTID*,*PARTIAL THROMBOPLASTIN*",
     "P_CEPHOT", "P-Cephotest"},
    {18, 0, "*INR*", "TT,*-TT,TT *,*-TT *,*TROMBOTEST*,*THROMBOTEST*", "TT_THRO", "TT Trombotest"},
    {19, 0, "*INR*", "NT,P-NT,B-NT,*NORMOTEST*", "NT_NORM", "NT Normotest"},
    {20, 166, "*RES*", "*INR*", "INRVERDI", "INR-Verdi"},
    {21, 0, "",
     "*FIBRINOGEN*,*D-DIMER*,*D DIMER*,DDIMER,*-DDIMER,*ANTITROMBIN*,*ANTITHROMBIN*,*PROTEIN C,*PROTEIN C *,"
     "*PROTEIN S,*PROTEIN S *,*FAKTOR II,*FAKTOR V,*FAKTOR VII,*FAKTOR VIII,*FAKTOR IX,*FAKTOR X,*FAKTOR XI,"
     "*FAKTOR XIII,*FAKTOR V LEIDEN*,*FAKTOR V-LEIDEN*,*FAKTOR II-MUTASJON*,*PROTROMBINGENMUTASJON*,*APC-RES*,"
     "*APC RES*,*KOAGULASJON*,*BLØDNINGSTID*,*TROMBOPLASTINTID*,*PROTROMBINTID*,*LUPUS ANTIKOAG*,"
     "*LUPUSANTIKOAG*,*VON WILLEBRAND*",
     "", "Coag Unspec"},

    // --- blood count ----------------------------------------------------------
    {22, 0,
     "*A1*,*A 1*,*GLY*,*MCH*,*CELLE*,*CORPUSC*,*MEAN*,*KONSENTRASJON*,*ERY-*,*MET*,*COHB*,*CO-HB*,*KARBOKSY*,"
     "*CARBOXY*,*F-*,*FÆ*,*U-*,*FØTAL*,*HBF*,*HB F*,*ELEKTROFORESE*,*ELFO*,*VARIANT*,*MÅL*,*GOAL*",
     "HB,HB *,*-HB,*-HB *,HGB,HGB *,*-HGB,*-HGB *,*HEMOGLOBIN,*HEMOGLOBIN *,*HAEMOGLOBIN,*HAEMOGLOBIN *,"
     "*HÆMOGLOBIN,*HÆMOGLOBIN *",
     "", "B-HGB"},
    {23, 0, "U-*,DU-*,*DIFF*,*ESTERASE*,*CSV*,*SPINAL*,*LIKVOR*,*URIN*,*SEDIMENT*,*ANTIST*",
     "LPK,*-LPK,*-LPK *,LPK *,WBC,*-WBC,*-WBC *,WBC *,LEUK,*-LEUK,LEUKO*,*-LEUKO*,*LEUKOCYTTER,*LEUKOCYTTER *,"
     "*LEUKOCYTER,*LEUKOCYTES,*LEUKOCYTTELLING*,*LEUKOCYTTALL*,*HVITE BLODLEGEMER*,*HVITE BLODCELLER*,"
     "*WHITE BLOOD CELL*,*WHITE CELL COUNT*",
     "WBC", "B-WBC"},
    {24, 0, "*SEDIMENT*,*ANTIST*,*SENK*,*URIN*,*MORFOLOGI*,*FOL*",
     "EPK,*-EPK,*-EPK *,EPK *,RBC,*-RBC,*-RBC *,RBC *,ERY,*-ERY,*ERYTROCYTTER,*ERYTROCYTTER *,*ERYTROCYTER,"
     "*ERYTHROCYTES,*ERYTROCYTTALL*,*RØDE BLODLEGEMER*,*RØDE BLODCELLER*,*RED BLOOD CELL*,*RED CELL COUNT*",
     "RBC", "B-RBC"},
    {25, 0, "*URIN*",
     "SR,*-SR,*-SR *,SR *,ESR,*-ESR,*-ESR *,ESR *,*SENKNING*,*SEDIMENTASJONSREAKSJON*,*SEDIMENTASJONSRATE*,"
     "*SEDIMENTATION RATE*",
     "ESR", "B-ESR"},
    {26, 0, "",
     "*CRP*,*C-REAKTIVT PROTEIN*,*C REAKTIVT PROTEIN*,*C-REAKTIV PROTEIN*,*C-REACTIVE PROTEIN*,"
     "*C REACTIVE PROTEIN*",
     "", "CRP"},
    {27, 0, "*URIN*",
     "EVF,*-EVF,*-EVF *,EVF *,HCT,*-HCT,*-HCT *,HCT *,*HEMATOKRIT*,*HEMATOCRIT*,*HAEMATOCRIT*,*HÆMATOKRIT*,"
     "*ERYTROCYTTVOLUMFRAKSJON*,*ERYTROCYTT-VOLUMFRAKSJON*,*PACKED CELL VOLUME*,PCV,*-PCV",
     "", "B-EVF"},
    {28, 0, "*ANTIST*,*FUNKSJON*,*AGGREG*,*URIN*",
     "TPK,*-TPK,*-TPK *,TPK *,TPC,*-TPC,*-TPC *,TPC *,TRC,*-TRC,*-TRC *,TRC *,PLT,*-PLT,*-PLT *,PLT *,TROMB,"
     "*-TROMB,*TROMBOCYTTER,*TROMBOCYTTER *,*TROMBOCYTER,*THROMBOCYTES,*TROMBOCYTTALL*,*TROMBOCYTTELLING*,"
     "*BLODPLATER*,*PLATELETS*,*PLATELET COUNT*",
     "", "B-TPC"},
    {29, 0, "",
     "*MCV*,*MIDDEL CELLEVOLUM*,*MIDLERE CELLEVOLUM*,*MIDLERE ERYTROCYTTVOLUM*,*MEAN CELL VOLUME*,"
     "*MEAN CORPUSCULAR VOLUME*",
     "B_MCV", "MCV"},
    {30, 0, "",
     "*MCHC*,*CELLEHEMOGLOBINKONSENTRASJON*,*HEMOGLOBINKONSENTRASJON*,*MEAN CELL HAEMOGLOBIN CONCENTRATION*,"
     "*MEAN CORPUSCULAR HEMOGLOBIN CONCENTRATION*",
     "B_MCHC", "MCHC"},
    {31, 0, "",
     "MCH,*-MCH,*-MCH *,MCH *,*MIDDEL CELLEHEMOGLOBIN,*MIDLERE CELLEHEMOGLOBIN,*HEMOGLOBININNHOLD*,"
     "*MEAN CELL HAEMOGLOBIN,*MEAN CORPUSCULAR HEMOGLOBIN,*MEAN CORPUSCULAR HAEMOGLOBIN",
     "B_MCH", "MCH"},
    {32, 0, "*DIFFUSJON*,*CSV*,*SPINAL*,*LIKVOR*,*URIN*",
     "*DIFF*,*NØYTROFIL*,*NEUTROFIL*,*NEUTROPHIL*,*LYMFOCYTT*,*LYMPHOCYT*,*MONOCYTT*,*MONOCYTE*,*EOSINOFIL*,"
     "*EOSINOPHIL*,*BASOFIL*,*BASOPHIL*,*GRANULOCYTT*,*STAVKJERN*,*SEGMENTKJERN*,*MYELOCYTT*,*BLASTER*",
     "", "White diff Unspec"},
    {33, 0, "",
     "*BLODUTSTRYK*,B-UTSTRYK*,*BLOOD SMEAR*,*BLOODSMEAR*,*BLOOD FILM*,*BLODCELLEMORFOLOGI*,"
     "*ERYTROCYTTMORFOLOGI*",
     "", "Bloodsmear"},

    // --- lipids -------------------------------------------------------------------
    {34, 47,
     "*M*,*D*,*G*,*J*,*Y*,*B*,*E-*,*LP*,*PR*,*KK*,*[IA]S*,*TRC*,*RAT*,*AKOL*,*LOR*,*L-KOL*,*MÅL*,*CALC*,*KATE*",
     "*KOL*,*CHOL*,*KO*EROL*,TC", "CHOL", "S-Kolesterol"},
    // A total/LDL ratio is no LDL value (and would pass LDL's range); it belongs to 38.
    {35, 300, "*VL*,*HD*,*GOAL*,*MÅL*,*RAT*", "*LDL*,*-L-KOL*,*CHOL*LD*", "LDL", "S-LDL-Kolesterol"},
    {36, 0, "*A-*,*RAT*,*LOB*,*LAMO*,*ANTI*,*GOAL*,*MÅL*", "*TRIG*,*-TG*,S-TG,TG,TGL,TGLY*,TRG,STG,TRI", "TRIG",
     "S-Triglyserider"},
    // Non-HDL cholesterol (total minus HDL) is no HDL value; it belongs to 40.
    {37, 100, "*LD*,*RAT*,*/*,*MÅL*,*GOAL*,*NON-HDL*,*NON HDL*,*NONHDL*", "*HDL*,S-AKOL", "HDL", "S-HDL-Kolesterol"},
    {38, 0, "*MÅL*,*GOAL*",
     "*KOL*/*HDL*,*CHOL*/*HDL*,*TC/HDL*,*KOL*HDL*RATIO*,*KOL*HDL*KVOT*,*CHOL*HDL*RATIO*,*LDL/HDL*,"
     "*LDL*HDL*RATIO*,*TC/LDL*,*KOLESTEROLRATIO*,*KOLESTEROL RATIO*,*CHOLESTEROL RATIO*,*KOLESTEROLKVOTIENT*",
     "CHOLRATIO", "S-TC/LDL ratio"},
    {39, 0, "*APO*",
     "*LP(A)*,*LP (A)*,LPA,*-LPA,*-LPA *,*LIPOPROTEIN(A)*,*LIPOPROTEIN (A)*,*LIPOPROTEIN A,*LIPOPROTEIN A *,"
     "*LIPOPROTEIN-A*,LP A,*-LP A,*-LP A *",
     "S_LIP_SMALL_A", "S-Lp(a)"},
    {40, 0, "*MÅL*,*GOAL*",
     "*APOLIPOPROTEIN*,*APO A*,*APO B*,*APO-A*,*APO-B*,APOA*,APOB*,*-APOA*,*-APOB*,*VLDL*,IDL,*-IDL,*NON-HDL*,"
     "*NON HDL*,*NONHDL*,*LIPOPROTEIN*,*LIPIDSTATUS*,*LIPIDPROFIL*",
     "", "Lipoprotein IKA"},

    // --- glucose metabolism -------------------------------------------------------
    {41, 0, "*ANTIST*,*-AS,*-AS *,*PRO*,*C-PEP*,*RESIST*,*LIGN*,*LIKE*,*IGF*", "*INSULIN*", "INSULINE",
     "P/S-Insuline"},
    // A name that denies fasting ("ikke fastende", "ufastende", "non-fasting")
    // is a random glucose, held to the random thresholds.
    {42, 0,
     "*BEL*,U*,*URIN*,*GLUT*,*GGLU*,*DIAL*,*SP.*,*0*,*1*,*2*,*3*,*4*,*5*,*A[GS]E*,*IGG*,*IGA*,"
     "*IKKE*FAST*,*IKKJE*FAST*,*ICKE*FAST*,*UFAST*,*NON*FAST*,*NOT*FAST*",
     "F*GLU*,*F*BL*SUK*,*BL*SUK*FA*,*GLU*FAS*,F.BLS,morg*bl*suk*", "ANY_GLUCOSE_FAST", "B/P/S-Glucose (fasting)"},
    {43, 0,
     "*BEL*,U*,*U-G*,*URIN*,*GLUT*,*GGLU*,*DIAL*,*SP.*,*0*,*1*,*2*,*3*,*4*,*5*,*A[GS]E*,*IGG*,*IGA*",
     "*GLC,*GLC.,*GL*OSE*,*GLU*,BL*SUK*,B-GLU*,BL*GLU*,B-BLS,BLS,BL.S", "ANY_GLUCOSE_RANDOM",
     "B/P/S-Glucose (random)"},
    {44, 37, "*HEPA*,*GOAL*",
     "*HB*A[1I]*C*,*A1C*,*HB*AC*,*HB*C1*,*GLY*H[EB]*,B*GLYKO*,B*HB*A1*,B-GL*H*B*,B-HB*GLY*,GLYKOH,HBA1,HBA",
     "HBA1C", "B-HbA1c"},
    // Glucose in a challenge carries its time ("2 t", "120 min"), which keeps it
    // out of 42 and 43.
    {45, 0, "",
     "*GLUKOSEBELASTNING*,*GLUCOSEBELASTNING*,*GLUKOSE*BELAST*,*GLUCOSE*BELAST*,*BELASTNING*GLU*,OGTT,*-OGTT,"
     "*-OGTT *,OGTT *,*GLUCOSE TOLERANCE*,*GLU* 2 T*,*GLU* 2T*,*GLU*120*,*GLU* 2 H*",
     "", "Glucose challenge"},
    {46, 0, "",
     "*EGENMÅLT BLODSUKKER*,*EGENMÅLING*,CGM,*-CGM,*-CGM *,CGM *,*TID I MÅLOMRÅDE*,*TIME IN RANGE*,TIR,"
     "*DØGNPROFIL*",
     "", "Glucose tracking"},
    {47, 0, "", "*C-PEPTID*,*C PEPTID*,*CPEPTID*", "S_C_PEPTIDE", "P/S-C-Peptide"},

    // --- kidney -----------------------------------------------------------------------
    {48, 48, "*UR*,*U-*,*ALB*,*LE*,*KIN*,*A[RKL]*", "*[CK]REAT*,*[CK]R*TIN*,S-[CK]RE*,KREA,*KRNN*,SKR", "CREAT",
     "S-Kreatinin"},
    {49, 0, "*COCK*", "*EST*GFR*,*GFR*EST*,EGFR,GFR", "GFR_ESTIMATED", "Beregnet GFR"},
    {50, 0, "", "*Cock*Gau*", "COCKCROFT_GAULT", "Cockgroft-Gault"},
    {51, 0, "*KRYSTALL*,*CRYSTAL*", "*URAT,*URAT *,*URATE,*URINSYRE*,*URIC ACID*", "S_URIC_ACID", "S-Urat"},
    {52, 0, "", "*UREA,*UREA *,*URINSTOFF*,*KARBAMID*,*CARBAMID*,BUN,*-BUN,*UREA NITROGEN*", "", "S-Urea"},

    // --- proteins -----------------------------------------------------------------------
    {53, 0, "U-*,DU-*,*MIKRO*,*MICRO*,*URIN*,*PRE*,*KREA*,*CREA*,*/*,*RATIO*,*GLYK*,*GLYC*,*KVOT*",
     "*ALBUMIN,*ALBUMIN *,ALB,*-ALB,*-ALB *", "", "S-Albumin"},
    {54, 0, "",
     "*ELEKTROFORESE*,*ELFO*,*ELECTROPHORESIS*,*M-KOMPONENT*,*M-PROTEIN*,*PARAPROTEIN*,*PROTEINFRAKSJON*,"
     "*IMMUNFIKSASJON*,*LETTE KJEDER*",
     "", "Elektroforese IKA"},
    {55, 0, "U-*,DU-*,*URIN*,*CSV*,*SPINAL*,*LIKVOR*,*BINDENDE*",
     "*TOTALPROTEIN*,*TOTAL PROTEIN*,*PROTEIN*TOTAL*,*-PROTEIN,*-PROTEIN *,PROTEIN,*-TP,TP", "S_TOTALPROT",
     "S-Totalprotein"},
    {56, 0, "*MIKRO*,*MICRO*", "*BETA*GLOBULIN*", "", "S-Beta-Globulin"},
    {57, 0, "*MIKRO*,*MICRO*", "*ALFA*GLOBULIN*,*ALPHA*GLOBULIN*,*A1-GLOBULIN*,*A2-GLOBULIN*", "",
     "S-Alfa-Globulin"},

    // --- trace elements and vitamins -------------------------------------------------
    {58, 0, "",
     "*SINK,*SINK *,*ZINK*,*ZINC*,*SELEN*,*KOBBER*,*COPPER*,*MANGAN*,*KROM,*KROM *,*CHROMIUM*,*BLY,*BLY *,*LEAD,"
     "*KADMIUM*,*CADMIUM*,*KVIKKSØLV*,*MERCURY*,*KOBOLT*,*COBALT*,*ALUMINIUM*,*ARSEN*,*NIKKEL*,*NICKEL*,"
     "*SPORELEMENT*,*TRACE ELEMENT*,*JOD",
     "", "Trace Elements Unspec"},
    // B12 and folate have variables of their own (60..62).
    {59, 0,
     "*B12*,*B 12*,*B-12*,*KOBALAMIN*,*COBALAMIN*,*FOLAT*,*FOLSYRE*,*FOLATE*,*FOLIC*,*ANTAGONIST*",
     "*VITAMIN*,VIT *,VIT.*,*-VIT *,*-VIT.*,*25-OH*,*25 OH*,*25-HYDROKSY*,*25-HYDROXY*,*KALSIDIOL*,*CALCIDIOL*,"
     "*KALSITRIOL*,*CALCITRIOL*,*TIAMIN*,*THIAMIN*,*RIBOFLAVIN*,*PYRIDOKSAL*,*PYRIDOKSIN*,*PYRIDOXAL*,*RETINOL*,"
     "*TOKOFEROL*,*TOCOPHEROL*,*ASKORBINSYRE*,*ASCORBIC*",
     "", "Vitamins"},
    {60, 0, "*HOLO*,*TRANSKOB*,*TRANSCOB*,*ANTIST*,*INTRINSIC*,*INTRINSISK*",
     "*B12*,*B 12*,*B-12*,*KOBALAMIN*,*COBALAMIN*", "", "S-B12"},
    {61, 0, "*ERY*,B-*,*RBC*,*-B-*", "*FOLAT*,*FOLSYRE*,*FOLATE*,*FOLIC ACID*", "", "S-Folate"},
    {62, 0, "", "ERY-FOL*,*ERY*FOL*,B-FOL*,*-B-FOL*,*RBC*FOL*", "", "Ery-Folate"},
    {63, 0, "", "*HOMOCYST*,HCY,*-HCY,*-HCY *,THCY,*-THCY", "S_HOMOCYSTEINE", "P-Homocysteine"},
    {64, 0, "", "*METYLMALON*,*METHYLMALON*,MMA,*-MMA", "", "S-Metylmalonate"},

    // --- hormones -------------------------------------------------------------------------
    {65, 0, "*MAKRO*,*MACRO*", "*PROLAKTIN*,*PROLACTIN*,PRL,*-PRL", "", "S-Prolaktin"},
    {66, 0, "*17*,*HYDROKSY*,*HYDROXY*,*RESEPTOR*,*RECEPTOR*", "*PROGESTERON*", "", "S-Progesteron"},
    {67, 0, "*RESEPTOR*,*RECEPTOR*",
     "*ØSTRADIOL*,*ESTRADIOL*,*OESTRADIOL*,*ØSTROGEN*,*ESTROGEN*,*OESTROGEN*,*ØSTRON*,*ESTRON*,*ØSTRIOL*,"
     "*ESTRIOL*,E2,*-E2",
     "", "Østrogener IKA"},
    {68, 0, "*FRI*,*FREE*,*BIOTILGJ*,*BIOAVAIL*,*INDEKS*,*INDEX*", "*TESTOSTERON*", "", "S-Testosteron"},
    {69, 0, "",
     "FSH,*-FSH,*-FSH *,FSH *,*FOLLIKKELSTIMULERENDE*,*FOLLIKELSTIMULERENDE*,*FOLLICLE STIMULATING*,"
     "*FOLLICLE-STIMULATING*,*FOLLITROPIN*",
     "", "S-FSH"},
    {70, 0, "", "LH,*-LH,*-LH *,LH *,*LUTEINISERENDE*,*LUTEINIZING*,*LUTROPIN*", "", "S-LH"},
    {71, 0, "", "*SHBG*,*KJØNNSHORMONBINDENDE*,*SEXHORMONBINDENDE*,*SEX HORMONE BINDING*,*SEX HORMONE-BINDING*",
     "", "S-SHBG"},
    {72, 0, "*SPYTT*,*SALIV*,*URIN*", "*KORTISOL*,*CORTISOL*", "", "S-Kortisol"},
    {73, 0, "", "*KALSITONIN*,*CALCITONIN*,*KALCITONIN*", "", "S-Calcitonin"},
    {74, 0, "",
     "*HCG*,*KORIONGONADOTROPIN*,*CHORIONGONADOTROPIN*,*CHORIONIC GONADOTROPIN*,*GRAVIDITETSTEST*,"
     "*SVANGERSKAPSTEST*,*PREGNANCY TEST*",
     "", "S-HCG"},

    // --- iron ---------------------------------------------------------------------------------
    {75, 0, "", "*TIBC*,*JERNBINDINGSKAPASITET*,*JERNBINDENDE KAPASITET*,*IRON BINDING CAPACITY*,"
                "*IRON-BINDING CAPACITY*",
     "", "S-TIBC"},
    {76, 0, "", "*FERRITIN*", "", "S-Ferritin"},
    {77, 0, "*METN*,*BIND*,*SAT*,*TIBC*,*TOTAL*,*MANGEL*",
     "*JERN,*JERN *,JERN*,*-JERN*,*IRON,*IRON *,FE,*-FE,*-FE *,FE *,FE[+][+],*-FE[+][+],FE2[+],*-FE2[+],"
     "FE3[+],*-FE3[+],*SERUMJERN*",
     "S_FE_ION", "S-Fe++"},
    // Saturation, CDT and the soluble receptor each have a place of their own.
    {78, 0, "*CDT*,*KARBOHYDRAT*,*CARBOHYDRATE*,*CD-*,*DESIALO*,*DISIALO*,*METN*,*SAT*,*RESEPTOR*,*RECEPTOR*,"
            "*LØSELIG*",
     "*TRANSFERRIN,*TRANSFERRIN *,TRF,*-TRF", "", "S-Transferrin"},
    {79, 0, "*OKSYGEN*,*OXYGEN*,*O2*",
     "*JERNMETNING*,*JERN METNING*,*JERN-METNING*,*TRANSFERRINMETNING*,*TRANSFERRIN METNING*,"
     "*TRANSFERRIN-METNING*,*TRANSFERRIN SATURATION*,*TRANSFERRINSATURASJON*,*IRON SATURATION*,TSAT,*-TSAT,"
     "*-TSAT *,TSAT *",
     "S_IRON_SAT", "Jernmetning"},

    // --- thyroid --------------------------------------------------------------------------
    {80, 0,
     "*RESEPTOR*,*RECEPTOR*,*TRAS*,*TRAB*,*RAS*,*ANTI*,*-AS,*-AS *,*-AB,*-AB *,*IMMUNOGLOBULIN*",
     "TSH,*-TSH,*-TSH *,TSH *,*TYREOIDEASTIMULERENDE*,*THYREOIDEASTIMULERENDE*,*TYREOTROPIN,*THYREOTROPIN,"
     "*THYROTROPIN,*THYROID STIMULATING HORMONE*,*THYROID-STIMULATING HORMONE*",
     "", "S-TSH"},
    {81, 0, "",
     "FT4,*-FT4,*-FT4 *,FT4 *,*FRITT T4*,*FRI T4*,*FREE T4*,*FRITT TYROKSIN*,*FRITT THYROKSIN*,*FRI TYROKSIN*,"
     "*FRI THYROKSIN*,*FREE THYROXINE*,*T4*FRI*,*TYROKSIN*FRI*,*THYROKSIN*FRI*",
     "", "S-FT4"},
    {82, 0, "*FRI*,*FREE*,*FT4*,*F-T4*,*INDEKS*,*INDEX*",
     "T4,*-T4,*-T4 *,T4 *,TT4,*-TT4,*TYROKSIN,*THYROKSIN,*THYROXINE,*TOTAL T4*", "", "S-T4"},
    {83, 0, "",
     "FT3,*-FT3,*-FT3 *,FT3 *,*FRITT T3*,*FRI T3*,*FREE T3*,*FRITT TRIJODTYRONIN*,*FRI TRIJODTYRONIN*,"
     "*FREE TRIIODOTHYRONINE*,*T3*FRI*,*TRIJODTYRONIN*FRI*",
     "", "S-FT3"},
    {84, 0, "*FRI*,*FREE*,*FT3*,*REVERS*,*RT3*,*INDEKS*",
     "T3,*-T3,*-T3 *,T3 *,TT3,*-TT3,*TRIJODTYRONIN,*TRIJODTHYRONIN,*TRIIODOTHYRONINE,*TOTAL T3*", "", "S-T3"},
    {85, 0, "*MYELO*,*MPO*,*ANCA*",
     "*TPO*,*TYREOPEROKSIDASE*,*THYREOPEROKSIDASE*,*THYROID PEROXIDASE*,*THYROPEROXIDASE*", "", "S-TPO-AS"},
    {86, 0, "",
     "TRAS,*-TRAS,*-TRAS *,TRAS *,TRAB,*-TRAB,*-TRAB *,TRAB *,*TSH-RESEPTOR*,*TSH RESEPTOR*,*TSH-RECEPTOR*,"
     "*TSH RECEPTOR*,*TSH-R-AS*,*TSH-RAS*,*TSHR*,TSI,*-TSI,*TYREOIDEASTIMULERENDE IMMUNOGLOBULIN*,"
     "*THYREOIDEASTIMULERENDE IMMUNOGLOBULIN*",
     "", "S-TRAS"},

    // --- electrolytes and drug levels with a variable ----------------------------------------
    {87, 0, "", "*NATRIUM,*NATRIUM *,NA,*-NA,*-NA *,NA *,NA[+],*-NA[+],*SODIUM*", "S_NA_ION", "S-Na+"},
    {88, 0, "*ANTI*", "*KALIUM,*KALIUM *,K,*-K,*-K *,K[+],*-K[+],*POTASSIUM*", "S_K_ION", "S-K+"},
    // The range is that of total calcium; ionised calcium is another quantity.
    {89, 0, "*ION*,*FRITT*,*FREE*",
     "*KALSIUM,*KALSIUM *,*CALCIUM,*CALCIUM *,*KALCIUM,CA,*-CA,CA[+][+],*-CA[+][+],CA2[+],*-CA2[+],*KALSIUM*KORR*,"
     "*CALCIUM*CORR*,*ALBUMINKORRIGERT KALSIUM*",
     "S_CA_ION", "S-Ca++"},
    {90, 0, "", "*KLORID,*KLORID *,*CHLORIDE*,CL,*-CL,CL-,*-CL-", "S_CL_ION", "S-Cl-"},
    {91, 0, "", "*MAGNESIUM,*MAGNESIUM *,MG,*-MG,*-MG *,MG[+][+],*-MG[+][+],MG2[+],*-MG2[+]", "S_MG_ION", "S-Mg++"},
    {92, 0, "*ALK*,*SUR*,*ACID*,*KREAT*,*GLUKOSE*,*PYRIDOKSAL*,*FOSFATIDYL*,*DEHYDROGENASE*",
     "*FOSFAT,*FOSFAT *,*PHOSPHATE,*PHOSPHATE *,*FOSFATE,PO4,*-PO4,*UORGANISK FOSFAT*,*-FOSFOR,FOSFOR,*FOSFOR *",
     "S_PHOSPHATE", "S-Fosfat"},
    {93, 0, "", "*LITIUM*,*LITHIUM*,LI,*-LI", "", "S-Litium"},
    {94, 0, "", "*KRYOGLOBULIN*,*CRYOGLOBULIN*", "", "S-Cryoglobulins"},

    // --- microbiology and serology -------------------------------------------------------
    {95, 0, "",
     "*HEPATITT*,*HEPATITIS*,*HBSAG*,*HBS-AG*,*HBS AG*,*ANTI-HBS*,*ANTI-HBC*,*ANTI-HBE*,*HBEAG*,*HBE-AG*,*HCV*,"
     "*HBV*,*ANTI-HAV*,HAV,*-HAV,*-HAV *,HAV *,*ANTI-HEV*,HEV,*-HEV,*-HEV *,HEV *,*HDV*",
     "", "Hepatitis Unspec"},
    {96, 0, "", "*HIV*", "ANTI_HIV", "S-Anti-HIV 1+2"},
    {97, 0, "", "*CHLAMYDIA*,*KLAMYDIA*,*CHLAMYDOPHILA*,*TRACHOMATIS*", "", "Chlamydia Unspec"},
    {98, 0, "", "*VZV*,*VARICELLA*,*VARIZELLA*,*ZOSTER*,*VANNKOPPER*,*HELVETESILD*", "", "VZV Unspec"},
    {99, 0, "*HAEMOPHILUS*,*HEMOPHILUS*,*H. INFL*,*H.INFL*", "*INFLUENSA*,*INFLUENZA*", "", "Influenza Unspec"},
    {100, 0, "", "*CMV*,*CYTOMEGALO*", "", "CMV Unspec"},
    {101, 0, "",
     "*EBV*,*EPSTEIN*,*MONONUKLEOSE*,*MONONUCLEOSIS*,*MONOTEST*,*MONO-TEST*,*PAUL-BUNNELL*,*PAUL BUNNELL*,*EBNA*",
     "", "EBV Unspec"},
    {102, 0, "", "*LUES*,*SYFILIS*,*SYPHILIS*,*TREPONEMA*,*TPHA*,*TPPA*,RPR,*-RPR,*VDRL*,*WASSERMANN*", "",
     "Lues"},
    {103, 0, "", "*RUBELLA*,*RØDE HUNDER*", "", "Rubella"},
    {104, 0, "", "*YERSINIA*", "", "Yersinia Unspec"},
    {105, 0, "", "*BORRELIA*,*BORELLIA*,*LYME*", "", "Borrelia Unspec"},
    {106, 0, "",
     "*DYRKNING*,*BAKTERI*,*BACTERI*,*STREPTO*,*STREP A*,*STREP-A*,*STAFYLOKOKK*,*STAPHYLOCOC*,*GONOKOKK*,"
     "*GONORR*,*NEISSERIA*,*MYKOPLASMA*,*MYCOPLASMA*,*KIKHOSTE*,*PERTUSSIS*,*BORDETELLA*,*HELICOBACTER*,"
     "*PYLORI*,*SALMONELLA*,*CAMPYLOBACTER*,*SHIGELLA*,*E. COLI*,*E.COLI*,*CLOSTRIDI*,*LEGIONELLA*,"
     "*TUBERKULOSE*,*MYCOBACTER*,*MRSA*,ASO,*-ASO",
     "", "Bacteria Unspec"},
    // "*RSV*" would take the guinea pig ("marsvin") of 109.
    {107, 0, "*MARSVIN*", "*VIRUS*,*VIRAL*,*RSV*,*HERPES*,*HSV*,*SARS*,*COVID*,*MESLING*,*MORBILLI*,*KUSMA*,*MUMPS*,*HPV*,"
                 "*HTLV*",
     "", "Virus unspec"},

    // --- allergy and immunology -----------------------------------------------------------
    {108, 0, "*SYRE*,*LAKTAT*",
     "*MATALLERGI*,*MATVARE*,*FOOD*,FX*,*-FX*,*KUMELK*,*MELK*,*EGGEHVITE*,*EGGEPLOMME*,EGG,*-EGG,EGG *,*HVETE*,"
     "*PEANØTT*,*PEANUT*,*JORDNØTT*,*NØTT*,*FISK*,*TORSK*,*REKE*,*SOYA*,*SESAM*,*GLUTEN*,*GLIADIN*,"
     "*TRANSGLUTAMINASE*,*ANTI-TTG*,TTG,*-TTG,*-TTG *,TTG *,*CØLIAKI*,*ENDOMYSIUM*",
     "", "AB Food Unspec"},
    {109, 0, "*GRAS*,*GRESS*",
     "*DYREHÅR*,*DYREEPITEL*,*EPITEL*,*KATT*,*HUND*,*HEST*,*MARSVIN*,*KANIN*,*HAMSTER*,*ROTTE*,*STORFE*,"
     "*CAT DANDER*,*DOG DANDER*,*HUSSTØVMIDD*,*MIDD,*MIDD *,*MIDDER*,*DERMATOPHAGOIDES*",
     "", "AB Animal Unspec"},
    {110, 0, "",
     "*POLLEN*,*BJØRK*,*BIRCH*,*TIMOTEI*,*TIMOTHY*,*GRESS*,*GRAS,*GRAS *,*GRASS*,*BUROT*,*MUGWORT*,*HASSEL,"
     "*HASSEL *,*SELJE*,*RAGWEED*",
     "", "AB Pollen Unspec"},
    {111, 0, "",
     "*LAKTOSEBELASTNING*,*LAKTOSE*BELAST*,*LACTOSE*BELAST*,*LACTOSE TOLERANCE*,*LAKTOSETOLERANSE*,"
     "*LAKTOSEINTOLERANSE*,*LAKTASE*,*LACTASE*",
     "", "Lactose challenge"},
    {112, 0, "",
     "*REUMATOID*,*REVMATOID*,*RHEUMATOID*,RF,*-RF,*-RF *,RF *,RF-*,*-RF-*,*WAALER*,*CCP*,*CITRULLIN*,"
     "*REVMATEST*,*REUMATEST*,*RA-TEST*,*RA TEST*",
     "", "RA unspec"},
    {113, 0, "", "ANA,*-ANA,*-ANA *,ANA *,*ANTINUKLEÆR*,*ANTINUKLEAR*,*ANTINUCLEAR*", "", "S-ANA"},
    {114, 0, "*SUBKLASSE*,*SUBCLASS*,*IGG[1-4]*,*IGG [1-4]*",
     "IGG,*-IGG,*-IGG *,IGG *,*IMMUNOGLOBULIN G,*IMMUNOGLOBULIN G *,*TOTAL IGG*", "", "S-IGG"},
    {115, 0, "*SUBKLASSE*,*SUBCLASS*",
     "IGA,*-IGA,*-IGA *,IGA *,*IMMUNOGLOBULIN A,*IMMUNOGLOBULIN A *,*TOTAL IGA*", "", "S-IGA"},
    {116, 0, "*SPESIFIKK*,*SPECIFIC*,*SPES.*,*MULTI*,*SCREEN*,*PANEL*,*MIX*",
     "IGE,*-IGE,*-IGE *,IGE *,*IMMUNOGLOBULIN E,*IMMUNOGLOBULIN E *,*TOTAL IGE*", "", "S-IGE"},
    {117, 0, "RF*,*-RF*", "IGM,*-IGM,*-IGM *,IGM *,*IMMUNOGLOBULIN M,*IMMUNOGLOBULIN M *,*TOTAL IGM*", "", "S-IGM"},
    {118, 0, "",
     "AB0*,ABO*,*-AB0*,*-ABO*,* AB0*,* ABO*,*BLODTYPE*,*BLODGRUPPE*,*BLOOD GROUP*,*BLODTYPING*,*RHD*,*RH(D)*,"
     "*RH-TYPE*,*RHESUS*",
     "", "B-AB0 typing"},
    {119, 0, "",
     "*ANTISTOFF*,*ANTIBODY*,*ANTIBODIES*,*IRREGULÆRE*,*-AS,*-AS *,* AS,*SPESIFIKK IGE*,*SPESIFIKT IGE*,"
     "*SPECIFIC IGE*,*ALLERGEN*,*ALLERGI*,*ALLERGY*",
     "", "AB Unspec"},

    // --- liver, muscle, pancreas ------------------------------------------------------------
    {120, 0, "*BEN*,*BONE*,*ISOENZYM*,*PLACENTA*",
     "ALP,*-ALP,*-ALP *,ALP *,ALKP,*-ALKP,*ALKALISK FOSFATASE*,*ALKALISKE FOSFATASE*,*ALKALINE PHOSPHATASE*,"
     "*FOSFATASE*ALKALISK*,*ALK.FOSF*,*ALK. FOSF*,*ALK FOSF*",
     "ALP", "S-ALP"},
    {121, 0, "",
     "ALAT,*-ALAT,*-ALAT *,ALAT *,ALT,*-ALT,*-ALT *,ALT *,SGPT,*-SGPT,GPT,*-GPT,*ALANINAMINOTRANSFERASE*,"
     "*ALANIN AMINOTRANSFERASE*,*ALANIN-AMINOTRANSFERASE*,*ALANINE AMINOTRANSFERASE*,*ALANINE TRANSAMINASE*",
     "ALAT", "S-ALAT"},
    {122, 0, "",
     "ASAT,*-ASAT,*-ASAT *,ASAT *,AST,*-AST,*-AST *,AST *,SGOT,*-SGOT,GOT,*-GOT,*ASPARTATAMINOTRANSFERASE*,"
     "*ASPARTAT AMINOTRANSFERASE*,*ASPARTAT-AMINOTRANSFERASE*,*ASPARTATE AMINOTRANSFERASE*,"
     "*ASPARTATE TRANSAMINASE*",
     "ASAT", "S-ASAT"},
    {123, 0, "*MB*,*ISO*",
     "CK,*-CK,*-CK *,CK *,CPK,*-CPK,*KREATINKINASE,*KREATINKINASE *,*KREATIN KINASE*,*CREATINE KINASE*,"
     "*CREATIN KINASE*,*CREATINE PHOSPHOKINASE*",
     "CK", "S-CK"},
    {124, 0, "", "*CK-MB*,*CK MB*,*CKMB*,*KREATINKINASE*MB*,*CREATINE KINASE*MB*", "", "S-CK-MB"},
    {125, 0, "",
     "GT,*-GT,*-GT *,GT *,GGT,*-GGT,*-GGT *,GGT *,*GAMMA-GT*,*GAMMA GT*,*GAMMAGT*,*Γ-GT*,*Γ GT*,*Y-GT*,YGT,*-YGT,"
     "*GLUTAMYLTRANSFERASE*,*GLUTAMYL TRANSFERASE*,*GLUTAMYLTRANSPEPTIDASE*,*GLUTAMYL TRANSPEPTIDASE*",
     "GT", "S-GGT"},
    {126, 0, "*URIN*,*KONJ*,*DIREKT*,*DIRECT*",
     "*BILIRUBIN*,BIL,*-BIL,*-BIL *,BILI,*-BILI", "", "S-Bilirubin"},
    {127, 0, "*KOL*,*CHOL*,*ISO*",
     "LD,*-LD,*-LD *,LD *,LDH,*-LDH,*-LDH *,LDH *,*LAKTATDEHYDROGENASE*,*LAKTAT DEHYDROGENASE*,"
     "*LAKTAT-DEHYDROGENASE*,*LACTATE DEHYDROGENASE*",
     "", "S-LD"},
    // "P-Amylase" is plasma amylase (total); the pancreatic one names its origin.
    {128, 0, "*PANKREAS*,*PANCREA*,*P.AMYL*,*-P-AMYL*", "*AMYLASE*,AMY,*-AMY", "", "Amylase IKA"},
    {129, 0, "",
     "*PANKREASAMYLASE*,*PANKREAS-AMYLASE*,*PANKREAS AMYLASE*,*AMYLASE*PANKREAS*,*PANCREATIC AMYLASE*,"
     "*P.AMYL*,*-P-AMYL*",
     "", "S-P.Amylase"},
    {130, 0, "", "*FOSFATASE*,*PHOSPHATASE*,*BEN-ALP*,*BENSPESIFIKK ALP*,*BONE ALP*", "", "Fosfatase IKA"},

    // --- spirometry, heart, smoking, interviews, diagnoses -----------------------------------
    {131, 0, "", "FEV,X-FEV", "", "FEV"},
    {132, 0, "", "FEV1,X-FEV1", "", "FEV1"},
    {133, 0, "", "FEV1%,X-FEV1%,*FEV1*FVC*", "", "FEV1%"},
    {134, 0, "", "FVC,X-FVC", "", "FVC"},
    {135, 0, "", "PEF,X-PEF", "", "PEF"},
    {136, 0, "", "LVEF,EF", "LVEF", "LV-Ejection fraction"},
    {137, 0, "", "*røyk*ant*,*ryger,*røyker,*røker,røyk,tobakk*,tob", "GRAMTOBACCO", "Tobakk g/dag"},
    {138, 0, "", "SMKCLAS", "SMKCLAS", "Røykestatus (0-3)"},
    {139, 0, "", "SMOKER,SH-SMO", "SMOKER", "Dagligrøyker (0/1)"},
    {140, 0, "", "SMKMOTIV", "SMKMOTIV", "Slutteønske (0-3)"},
    {141, 0, "", "", "NUTRAVA", "Nutrava Score"},
    {142, 0, "", "MADRS", "MADRS_SUM", "MADRS"},
    {143, 0, "", "ICPC[-_]*", "", "ICPC-diagnose"},
    {144, 0, "", "ICD10[-_]*", "", "ICD10-diagnose"},

    // --- alcohol, calendar, drugs --------------------------------------------------------------
    {145, 0, "*METANOL*,*METHANOL*",
     "*ETANOL*,*ETHANOL*,*ALKOHOL*,*PROMILLE*,PETH,*-PETH,*-PETH *,*FOSFATIDYLETANOL*,ETG,*-ETG", "",
     "Ethanol Unspec"},
    {146, 0, "",
     "CDT,*-CDT,*-CDT *,CDT *,*KARBOHYDRATFATTIG TRANSFERRIN*,*KARBOHYDRATFATTIG-TRANSFERRIN*,"
     "*CARBOHYDRATE DEFICIENT TRANSFERRIN*,*CARBOHYDRATE-DEFICIENT TRANSFERRIN*,*CD-TRANSFERRIN*,"
     "*DESIALOTRANSFERRIN*,*DISIALOTRANSFERRIN*",
     "", "S-CDT"},
    {147, 0, "", "", "", "Time of day"},
    {148, 0, "", "", "", "Month"},
    {149, 0, "", "", "", "Season"},
    {150, 0, "",
     "*DIGOKSIN*,*DIGOXIN*,*DIGITOKSIN*,*DIGITOXIN*,*TEOFYLLIN*,*THEOPHYLLIN*,*METOTREKSAT*,*METHOTREXAT*,"
     "*CIKLOSPORIN*,*CICLOSPORIN*,*TAKROLIMUS*,*TACROLIMUS*,*LEGEMIDDEL*,*LEGEMIDLER*,*MEDIKAMENT*,"
     "*SPEILKONSENTRASJON*",
     "", "Drugs Unspec"},
    {151, 0, "", "BPDRUG", "BPDRUG", "BPDRUG"},
    {152, 0, "", "*GENTAMICIN*,*GENTAMYCIN*,*VANKOMYCIN*,*VANCOMYCIN*,*TOBRAMYCIN*,*AMIKACIN*,*NETILMICIN*", "",
     "Antibiotics Unspec"},
    {153, 0, "",
     "*KARBAMAZEPIN*,*CARBAMAZEPIN*,*VALPROAT*,*VALPROIN*,*FENYTOIN*,*PHENYTOIN*,*LAMOTRIGIN*,*LEVETIRACETAM*,"
     "*FENOBARBITAL*,*PHENOBARBITAL*,*OKSKARBAZEPIN*,*OXCARBAZEPIN*,*TOPIRAMAT*,*ETOSUKSIMID*,*ETHOSUXIMID*,"
     "*GABAPENTIN*,*PREGABALIN*",
     "", "Antiepileptic Unspec"},
    {154, 0, "", "*PARACETAMOL*,*ACETAMINOPHEN*,*SALISYLAT*,*SALICYLAT*,*ACETYLSALISYL*,*IBUPROFEN*", "",
     "Analgesics Unspec"},
    {155, 0, "",
     "*NARKOTIKA*,*RUSMIDDEL*,*RUSMIDLER*,*AMFETAMIN*,*AMPHETAMIN*,*CANNABIS*,*CANNABINOID*,*THC*,*OPIAT*,"
     "*OPIOID*,*MORFIN*,*KODEIN*,*HEROIN*,*METADON*,*BUPRENORFIN*,*KOKAIN*,*COCAIN*,*BENZODIAZEPIN*,*MDMA*,"
     "*ECSTASY*,GHB,*-GHB,*TRAMADOL*,*FENTANYL*,*OKSYKODON*,*OXYCODON*",
     "", "Narcotics Unspec"},
    {156, 0, "", "SH-FAM,FAMCHD", "FAMCHD", "Familial CHD"},
    {157, 232, "*FRI*,*FREE*,*RATIO*,*KVOTIENT*,*/*,*%*",
     "S-PSA*,PSA,*-PSA,*-PSA *,PSA *,*PROSTATASPESIFIKT ANTIGEN*,*PROSTATA SPESIFIKT ANTIGEN*,"
     "*PROSTATE SPECIFIC ANTIGEN*,*PROSTATE-SPECIFIC ANTIGEN*",
     "PSA", "S-PSA"},

    // --- values the program records itself: the name is the only pattern ---------------
    {158, 0, "", "WALKDIST", "WALKDIST", "WALKDIST"},
    {159, 0, "", "ATC_B01AC", "ATC_B01AC", "ATC_B01AC"},
    {160, 0, "", "ATC_C07", "ATC_C07", "ATC_C07"},
    {161, 0, "", "ATC_C09", "ATC_C09", "ATC_C09"},
    {162, 0, "", "ATC_C10A", "ATC_C10A", "ATC_C10A"},
    {163, 0, "", "ABILEFT", "ABILEFT", "ABILEFT"},
    {164, 0, "", "ABIRIGHT", "ABIRIGHT", "ABIRIGHT"},
    {165, 0, "", "FOOTPULSELEFT", "FOOTPULSELEFT", "FOOTPULSELEFT"},
    {166, 0, "", "FOOTPULSERIGHT", "FOOTPULSERIGHT", "FOOTPULSERIGHT"},
};

// Variables 0 (unclassified) and 167 (reserved) have no row, so 166 rows stand for every other id.
// Adding or removing a row stops the build here until this count is changed too. Ids must also
// stay within the 0..167 that TVarSet holds, because Include and Contains ignore anything beyond.
static_assert(std::size(kRows) == 166, "every variable 1..166 has one row");

// This function is evaluated only at compile time, from the static_assert below. Together with the
// count above, it proves that row i carries Id i + 1, so the ids run 1..166 with no gap, duplicate
// or swap. The array order is then the same as the id order in which rows are tried, and kRows[id
// - 1] is the row of variable id.
constexpr bool RowsInIdOrder() {
  // The check is i + 1 because index 0 holds variable 1. For example, kRows[41] must carry Id 42,
  // the fasting glucose row, and kRows[165] must carry Id 166.
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].Id != i + 1) return false;
  // This is reached only when every row sits at its own index; a single misplaced row returns
  // false at the first mismatch.
  return true;
}
// A row placed out of order fails compilation here with this message. Otherwise it would silently
// shift both the match between ids and rows and the first-match order in which names are tried.
static_assert(RowsInIdOrder(), "rows are built in id order");

}  // namespace

// The span views the static constant array itself rather than a copy. It therefore holds the 166
// rows in id order and stays valid for the whole run, with the row of variable id at index id - 1.
std::span<const TVarSpecRow> VarSpecRows() { return kRows; }

}  // namespace orvex
