/*
 * Fills a database with a small made-up shop and gives the terminal what goes with it: till keys,
 * receipt and bill templates, and picture files. The shop itself is held in constant tables, which
 * the insert functions turn into rows. addDemoData runs them all in one transaction and commits at
 * the end, so an exception on the way keeps the commit from being reached. The pictures are
 * painted in memory and encoded as BMP, and the receipt pictures go both into the database and
 * into files. Key bindings and templates do not touch the database and are called for separately.
 */
#include "tools/kova-admin/demo.h"
#include "app/data/delivered.h"
#include "app/data/pin.h"
#include "platform/firebird/database.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"
#include "platform/report/report.h"
#include "platform/settings/settings.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QSaveFile>
#include <QStringList>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kova {

const std::array<DemoUser, 3> demoUsers = {{
    {"ANNA", "1111", "Cashier", "I", "ERRORCORRECT DEBTSALE", false},
    {"BEN", "2222", "Waiter", "I", "STAYDOWN ERRORCORRECT TABLES", false},
    {"CARLA", "3333", "Supervisor", "CDEIJ",
     "STAYDOWN ERRORCORRECT RETURN DEBTSALE DEBTROC DEBTSTATE TABLES NOSALE REPRINTINV ALLTABLES", true},
}};

// Defaults for bindDemoTillKeys, which looks up each function in tillKeySettings to learn the name
// of its setting. A function added here therefore needs an entry there as well.
const std::array<DemoTillKey, 11> demoTillKeys = {{
    {TillKey::Product, "Enter"},
    {TillKey::Lookup, "F2"},
    {TillKey::Multiply, "F3"},
    {TillKey::Clear, "F4"},
    {TillKey::Cash, "F5"},
    {TillKey::Card, "F6"},
    {TillKey::Cheque, "F7"},
    {TillKey::Voucher, "F8"},
    {TillKey::Return, "F9"},
    {TillKey::NoSale, "F10"},
    {TillKey::Exit, "Esc"},
}};

namespace {

// Drawn rather than lettered, so the pictures come out the same whatever fonts the machine has.
enum class Symbol { Cup, Glass, Bowl, Plate, Cake, Bread, Cheese, Basket, Tag };

struct Department {
    const char* name;
    // Red, green, blue from the high byte down. QColor ignores the alpha byte of such a value, so
    // leaving it 0 still gives a solid colour.
    QRgb colour;
    Symbol symbol;
    int kitchenPrinter; // 1 kitchen, 2 bar, 0 sold over the counter
    // Coarser than the department, and several may share one: Starters, Mains and Desserts are all
    // counted under Kitchen.
    const char* stockTakeCategory;
};

// The item tables refer to these rows by name, so a name changed here must change there too, or
// department() throws while the items are written.
constexpr std::array<Department, 9> departments = {{
    {"Hot Drinks", 0x8d5a3b, Symbol::Cup, 2, "Beverages"},
    {"Cold Drinks", 0x2f86c9, Symbol::Glass, 2, "Beverages"},
    {"Starters", 0x5f9e3a, Symbol::Bowl, 1, "Kitchen"},
    {"Mains", 0xb23a2e, Symbol::Plate, 1, "Kitchen"},
    {"Desserts", 0xc9508f, Symbol::Cake, 1, "Kitchen"},
    {"Bakery", 0xc98a2f, Symbol::Bread, 0, "Bakery"},
    {"Deli", 0xd6b43a, Symbol::Cheese, 0, "Deli"},
    {"Groceries", 0x3a8f7a, Symbol::Basket, 0, "Dry Goods"},
    {"Sundries", 0x6a5acd, Symbol::Tag, 0, "Sundries"},
}};

// VAT classes: 1 standard rate, 2 reduced rate (staples such as flour, rice and oil, newspapers),
// 3 zero rate (bread, milk, eggs, fresh produce, vouchers).
struct Item {
    const char* barcode;
    const char* name;
    // Must match a name in departments exactly, upper and lower case included.
    const char* department;
    double price; // VAT inclusive; per kg for the deli
    double cost;
    // Stored as text by vatClass, so 2 becomes "VAT RATE 2".
    int vat;
    double stock; // portions, units, or kg for the deli
    // "STEAK\nSIDES\nSAUCE" offers three groups in turn of the text. Each line has to equal the
    // callGroup of some PopOption. Rows that leave it out get the empty text, which is stored as
    // NULL.
    const char* pops = ""; // pop-up groups offered after the item, one per line
};

// Kitchen and bar items ring up by short codes typed at the till; packaged goods by their EAN-13
// (none starts with 0, which the till's numeric code entry would drop, or with 20 to 29, which
// the till reads as a weighed label).
// The deli's 4-digit codes are the product codes on the scale's labels (layout "20" is
// 20CCCCDPPPPPL): 2051010007457 rings up 0.5 kg of Mature Cheddar at 7.45 (the 0 in the
// price check digit's place is not read by the till).
const Item items[] = {
    {"101", "Espresso", "Hot Drinks", 2.20, 0.45, 1, 400},
    {"102", "Double Espresso", "Hot Drinks", 2.80, 0.70, 1, 400},
    {"103", "Americano", "Hot Drinks", 2.60, 0.50, 1, 400},
    {"104", "Cappuccino", "Hot Drinks", 3.20, 0.75, 1, 400, "MILK"},
    {"105", "Caffe Latte", "Hot Drinks", 3.30, 0.80, 1, 400, "MILK"},
    {"106", "Flat White", "Hot Drinks", 3.30, 0.80, 1, 400, "MILK"},
    {"107", "Mocha", "Hot Drinks", 3.60, 0.95, 1, 300, "MILK"},
    {"108", "Hot Chocolate", "Hot Drinks", 3.40, 0.90, 1, 300, "MILK"},
    {"109", "Chai Latte", "Hot Drinks", 3.40, 0.85, 1, 200, "MILK"},
    {"110", "English Breakfast Tea", "Hot Drinks", 2.40, 0.25, 1, 240},
    {"111", "Earl Grey Tea", "Hot Drinks", 2.40, 0.28, 1, 160},
    {"112", "Green Tea", "Hot Drinks", 2.40, 0.30, 1, 120},
    {"113", "Peppermint Tea", "Hot Drinks", 2.40, 0.28, 1, 120},
    {"114", "Rooibos Tea", "Hot Drinks", 2.40, 0.26, 1, 160},

    {"201", "Fresh Orange Juice", "Cold Drinks", 3.50, 1.10, 1, 60},
    {"202", "Apple Juice", "Cold Drinks", 2.80, 0.70, 1, 48},
    {"203", "Cola 330ml", "Cold Drinks", 2.20, 0.65, 1, 96},
    {"204", "Diet Cola 330ml", "Cold Drinks", 2.20, 0.65, 1, 72},
    {"205", "Lemonade 330ml", "Cold Drinks", 2.20, 0.60, 1, 48},
    {"206", "Sparkling Water 500ml", "Cold Drinks", 1.90, 0.40, 1, 72},
    {"207", "Still Water 500ml", "Cold Drinks", 1.60, 0.30, 1, 96},
    {"208", "Iced Latte", "Cold Drinks", 3.60, 0.85, 1, 200, "MILK"},
    {"209", "Iced Tea", "Cold Drinks", 2.90, 0.55, 1, 80},
    {"210", "Strawberry Milkshake", "Cold Drinks", 4.20, 1.20, 1, 60},
    {"211", "Chocolate Milkshake", "Cold Drinks", 4.20, 1.25, 1, 60},
    {"212", "Banana Smoothie", "Cold Drinks", 4.50, 1.40, 1, 40},
    {"213", "Berry Smoothie", "Cold Drinks", 4.80, 1.60, 1, 40},
    {"214", "Ginger Beer", "Cold Drinks", 2.50, 0.80, 1, 48},

    {"301", "Soup of the Day", "Starters", 5.50, 1.40, 1, 30},
    {"302", "Garlic Bread", "Starters", 4.20, 0.80, 1, 40},
    {"303", "Bruschetta", "Starters", 5.90, 1.60, 1, 25},
    {"304", "Chicken Wings", "Starters", 7.50, 2.40, 1, 30, "WINGS"},
    {"305", "Calamari", "Starters", 7.90, 2.60, 1, 20},
    {"306", "Caesar Salad", "Starters", 8.50, 2.70, 1, 25},
    {"307", "Prawn Cocktail", "Starters", 8.20, 3.10, 1, 20},
    {"308", "Halloumi Fries", "Starters", 6.50, 2.00, 1, 25},
    {"309", "Nachos", "Starters", 6.90, 1.90, 1, 30},
    {"310", "Chicken Liver Pate", "Starters", 6.80, 1.80, 1, 15},

    {"401", "Sirloin Steak 300g", "Mains", 22.50, 8.90, 1, 20, "STEAK\nSIDES\nSAUCE"},
    {"402", "Rump Steak 250g", "Mains", 18.50, 7.10, 1, 20, "STEAK\nSIDES\nSAUCE"},
    {"403", "Fillet Steak 200g", "Mains", 26.00, 11.20, 1, 15, "STEAK\nSIDES\nSAUCE"},
    {"404", "Beef Burger", "Mains", 13.50, 4.20, 1, 40, "STEAK\nSIDES"},
    {"405", "Chicken Burger", "Mains", 12.90, 3.80, 1, 30, "SIDES"},
    {"406", "Veggie Burger", "Mains", 12.50, 3.40, 1, 20, "SIDES"},
    {"407", "Fish and Chips", "Mains", 14.50, 4.60, 1, 30},
    {"408", "Grilled Chicken Breast", "Mains", 15.90, 4.90, 1, 25, "SIDES"},
    {"409", "Lamb Shank", "Mains", 19.50, 7.40, 1, 12},
    {"410", "Spaghetti Bolognese", "Mains", 12.50, 3.20, 1, 30},
    {"411", "Mushroom Risotto", "Mains", 12.90, 3.10, 1, 20},
    {"412", "Chicken Curry", "Mains", 13.90, 3.70, 1, 25},
    {"413", "Margherita Pizza", "Mains", 10.50, 2.60, 1, 30},
    {"414", "Pepperoni Pizza", "Mains", 12.50, 3.30, 1, 30},
    {"415", "Club Sandwich", "Mains", 9.50, 2.90, 1, 25, "SIDES"},
    {"416", "Full Breakfast", "Mains", 11.50, 3.60, 1, 30, "EGGS"},
    {"417", "Eggs Benedict", "Mains", 10.50, 2.80, 1, 20},

    {"501", "Chocolate Brownie", "Desserts", 5.50, 1.30, 1, 24},
    {"502", "Cheesecake", "Desserts", 5.90, 1.60, 1, 12},
    {"503", "Apple Crumble", "Desserts", 5.90, 1.40, 1, 12},
    {"504", "Sticky Toffee Pudding", "Desserts", 6.20, 1.50, 1, 12},
    {"505", "Ice Cream 3 Scoops", "Desserts", 4.80, 1.10, 1, 40},
    {"506", "Creme Brulee", "Desserts", 6.50, 1.60, 1, 10},
    {"507", "Carrot Cake Slice", "Desserts", 4.50, 1.10, 1, 16},
    {"508", "Lemon Tart", "Desserts", 5.50, 1.40, 1, 10},

    {"601", "Butter Croissant", "Bakery", 2.20, 0.60, 1, 36},
    {"602", "Pain au Chocolat", "Bakery", 2.50, 0.70, 1, 24},
    {"603", "Almond Croissant", "Bakery", 2.90, 0.85, 1, 12},
    {"604", "Blueberry Muffin", "Bakery", 2.80, 0.70, 1, 24},
    {"605", "Cinnamon Roll", "Bakery", 2.90, 0.75, 1, 18},
    {"606", "Scone with Jam and Cream", "Bakery", 3.50, 0.90, 1, 18},
    {"607", "Sourdough Loaf", "Bakery", 4.50, 1.40, 3, 10},
    {"608", "White Farmhouse Loaf", "Bakery", 2.90, 0.80, 3, 14},
    {"609", "Wholemeal Loaf", "Bakery", 3.10, 0.90, 3, 12},
    {"610", "Baguette", "Bakery", 1.80, 0.45, 3, 20},
    {"611", "Bread Rolls x6", "Bakery", 2.40, 0.70, 3, 15},
    {"612", "Banana Bread Slice", "Bakery", 2.60, 0.60, 1, 16},

    {"5101", "Mature Cheddar", "Deli", 14.90, 8.60, 3, 6.5},
    {"5102", "Brie", "Deli", 18.50, 10.90, 3, 2.8},
    {"5103", "Gouda", "Deli", 15.90, 9.20, 3, 4.2},
    {"5104", "Blue Stilton", "Deli", 22.00, 13.50, 3, 2.1},
    {"5105", "Honey Roast Ham", "Deli", 19.90, 11.20, 3, 5.0},
    {"5106", "Smoked Turkey Breast", "Deli", 21.50, 12.40, 3, 3.4},
    {"5107", "Salami Milano", "Deli", 28.00, 16.50, 3, 1.9},
    {"5108", "Pastrami", "Deli", 32.00, 19.00, 3, 2.2},
    {"5109", "Potato Salad", "Deli", 9.90, 3.80, 1, 4.0},
    {"5110", "Coleslaw", "Deli", 8.50, 3.10, 1, 4.0},
    {"5111", "Greek Olives", "Deli", 16.50, 8.90, 1, 3.0},
    {"5112", "Hummus", "Deli", 12.90, 5.20, 1, 2.5},

    {"6007314001017", "Full Cream Milk 1L", "Groceries", 1.20, 0.85, 3, 48},
    {"6007314001185", "Low Fat Milk 1L", "Groceries", 1.15, 0.82, 3, 36},
    {"6007314002243", "Plain Yoghurt 500g", "Groceries", 1.80, 1.15, 1, 18},
    {"6007314003301", "Salted Butter 250g", "Groceries", 2.90, 2.05, 1, 24},
    {"6009876500120", "Free Range Eggs x6", "Groceries", 2.60, 1.70, 3, 30},
    {"6002134001056", "White Sugar 1kg", "Groceries", 1.40, 0.95, 2, 20},
    {"6002134002114", "Cake Flour 1kg", "Groceries", 1.25, 0.80, 2, 20},
    {"6005541000360", "Long Grain Rice 1kg", "Groceries", 2.10, 1.40, 2, 24},
    {"8006382001576", "Spaghetti 500g", "Groceries", 1.10, 0.65, 2, 30},
    {"6005541001428", "Sunflower Oil 750ml", "Groceries", 2.60, 1.80, 2, 18},
    {"8006382002634", "Chopped Tomatoes 400g", "Groceries", 0.85, 0.50, 1, 48},
    {"5018463000425", "Baked Beans 415g", "Groceries", 0.95, 0.58, 1, 48},
    {"6001235000760", "Peanut Butter 400g", "Groceries", 3.20, 2.05, 1, 12},
    {"6001235001828", "Strawberry Jam 340g", "Groceries", 2.40, 1.50, 1, 12},
    {"5018463001583", "Cornflakes 500g", "Groceries", 2.90, 1.90, 1, 15},
    {"6005541002586", "Rolled Oats 1kg", "Groceries", 2.20, 1.35, 2, 15},
    {"7619472005128", "Instant Coffee 200g", "Groceries", 5.90, 3.90, 1, 12},
    {"5021794000989", "Tea Bags x80", "Groceries", 3.10, 1.95, 1, 18},
    {"4063379000718", "Ground Coffee 250g", "Groceries", 4.80, 3.10, 1, 12},
    {"7619472006286", "Dark Chocolate 100g", "Groceries", 1.95, 1.10, 1, 30},
    {"6009873000432", "Salted Crisps 150g", "Groceries", 1.60, 0.95, 1, 36},
    {"5021794001047", "Digestive Biscuits 400g", "Groceries", 1.70, 1.05, 1, 24},
    {"6003456000185", "Red Apples 1kg", "Groceries", 2.40, 1.50, 3, 20},
    {"8715940001544", "Tomato Ketchup 500ml", "Groceries", 2.20, 1.35, 1, 12},
    {"8715940002602", "Mayonnaise 400g", "Groceries", 2.50, 1.60, 1, 12},
    {"6011023000810", "Dishwashing Liquid 750ml", "Groceries", 2.30, 1.40, 1, 12},
    {"6011023001978", "Toilet Paper x9", "Groceries", 4.50, 3.00, 1, 10},
    {"6011023002036", "Laundry Powder 2kg", "Groceries", 6.90, 4.70, 1, 8},
    {"6011023003194", "Kitchen Towel x2", "Groceries", 2.10, 1.35, 1, 12},
    {"6009873001590", "Still Water 1.5L", "Groceries", 0.95, 0.45, 1, 36},
    {"6009873002658", "Cola 2L", "Groceries", 2.20, 1.40, 1, 24},

    {"9771234567003", "Daily Newspaper", "Sundries", 1.50, 1.10, 2, 20},
    {"9772345678008", "Weekly Magazine", "Sundries", 3.95, 2.90, 2, 6},
    {"5044125000113", "Birthday Card", "Sundries", 2.50, 1.00, 1, 24},
    {"6008765000246", "Matches x10", "Sundries", 1.20, 0.70, 1, 20},
    {"5417345000131", "AA Batteries x4", "Sundries", 4.90, 3.10, 1, 12},
    {"801", "Carrier Bag", "Sundries", 0.20, 0.08, 1, 500},
};

// Priced at the till each time (price 0, no stock kept).
struct OpenPriceItem {
    const char* barcode;
    const char* name;
    const char* department;
    int vat;
};

// These share the ITEMS table with the items above and the options below, so a code must not occur
// twice across the three lists if it is to name one item.
const OpenPriceItem openPriceItems[] = {
    {"991", "Misc Grocery", "Groceries", 1},
    {"992", "Misc Deli", "Deli", 3},
    {"993", "Gift Voucher", "Sundries", 3},
    {"994", "Cake of the Day", "Desserts", 1},
};

// Pop-up options: offered by CALLGROUP after an item whose POPS names the group, never listed
// under their department; the department routes them to the same kitchen printer as the dish.
struct PopOption {
    const char* barcode;
    const char* name;
    // The link to the items: "MILK" here answers the "MILK" in an item's pops.
    const char* callGroup;
    const char* department;
    // 0 for a free choice such as Rare or Skim; Oat Milk has a price of its own, 0.50.
    double price;
    double cost;
};

// The milk options sit under Hot Drinks although the Iced Latte, a cold drink, offers them too.
// That works because both departments have kitchen printer 2. A group shared by departments with
// different printers could not follow the dish this way.
const PopOption popOptions[] = {
    {"701", "Full Cream", "MILK", "Hot Drinks", 0.00, 0.00},
    {"702", "Skim", "MILK", "Hot Drinks", 0.00, 0.00},
    {"703", "Oat Milk", "MILK", "Hot Drinks", 0.50, 0.20},
    {"704", "Almond Milk", "MILK", "Hot Drinks", 0.50, 0.22},
    {"711", "Rare", "STEAK", "Mains", 0.00, 0.00},
    {"712", "Medium Rare", "STEAK", "Mains", 0.00, 0.00},
    {"713", "Medium", "STEAK", "Mains", 0.00, 0.00},
    {"714", "Well Done", "STEAK", "Mains", 0.00, 0.00},
    {"721", "Chips", "SIDES", "Mains", 0.00, 0.00},
    {"722", "Side Salad", "SIDES", "Mains", 0.00, 0.00},
    {"723", "Seasonal Veg", "SIDES", "Mains", 0.00, 0.00},
    {"724", "Mashed Potato", "SIDES", "Mains", 0.00, 0.00},
    {"725", "Sweet Potato Fries", "SIDES", "Mains", 1.00, 0.45},
    {"731", "Pepper Sauce", "SAUCE", "Mains", 1.50, 0.35},
    {"732", "Mushroom Sauce", "SAUCE", "Mains", 1.50, 0.40},
    {"733", "Garlic Butter", "SAUCE", "Mains", 1.00, 0.20},
    {"734", "No Sauce", "SAUCE", "Mains", 0.00, 0.00},
    {"741", "BBQ", "WINGS", "Starters", 0.00, 0.00},
    {"742", "Peri-Peri", "WINGS", "Starters", 0.00, 0.00},
    {"743", "Honey Mustard", "WINGS", "Starters", 0.00, 0.00},
    {"751", "Fried Eggs", "EGGS", "Mains", 0.00, 0.00},
    {"752", "Scrambled Eggs", "EGGS", "Mains", 0.00, 0.00},
    {"753", "Poached Eggs", "EGGS", "Mains", 0.00, 0.00},
};

// One account with at most two postings. For number 1001 the opening 350.00 less the payment of
// 200.00 leaves a balance of 150.00. Both amounts are written here as positive numbers;
// insertDebtors turns the payment negative.
struct Debtor {
    int number;
    const char* name1;
    const char* name2;
    double creditLimit;
    double openingBalance; // brought forward 45 days ago; 0 for none
    double paymentReceived; // paid 10 days ago; 0 for none
};

// The last two rows have neither amount, so the demo also has accounts with no history.
const Debtor debtors[] = {
    {1001, "Greenfield Primary School", "Bursar: Mrs P. Naidoo", 2500, 350.00, 200.00},
    {1002, "Harbour View Guest House", "12 Marine Drive", 5000, 1280.50, 0},
    {1003, "J. van der Berg", "Flat 4, Oak Court", 500, 45.00, 0},
    {1004, "Riverside Bowls Club", "Treasurer: Mr T. Okafor", 1500, 612.75, 300.00},
    {1005, "Dr M. Patel", "Surgery, 8 Church Street", 1000, 0, 0},
    {1006, "City Parks Department", "Official order number required", 3000, 0, 0},
};

// Finds the row by comparing the text, not the pointers. The result refers into the constant table
// and so stays valid for the whole run, which lets ItemRow keep it as a reference. An unknown name
// is a mistake in the tables above, hence logic_error.
const Department& department(const char* name)
{
    const auto it =
        std::ranges::find_if(departments, [name](const Department& d) { return qstrcmp(d.name, name) == 0; });
    if (it == departments.end())
        throw std::logic_error(std::string("Demo item in unknown department ") + name);
    return *it;
}

// Encodes into memory, since the same bytes may go into a database column or a file. An encoder
// that fails throws, so no empty picture is passed on.
QByteArray bmpBytes(const QImage& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        throw std::runtime_error("Cannot encode a demo picture as BMP");
    return buffer.data();
}

// The gradient runs from a lighter shade at the top left to a darker one at the bottom right. A
// new QImage has undefined pixels, so the fill has to cover the whole rectangle.
QImage gradientTile(int width, int height, const QColor& colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, colour.lighter(150));
    gradient.setColorAt(1, colour.darker(150));
    p.fillRect(image.rect(), gradient);
    return image;
}

// A symbol drawn with the painter's pen around the origin, within 100 x 80.
void drawSymbol(QPainter& p, Symbol symbol)
{
    // The caller moves the origin to where the symbol's middle should be and sets the pen. Y grows
    // downwards, so negative values lie above the middle. Arc angles are in sixteenths of a
    // degree, counted anticlockwise from three o'clock, hence the factors of 16.
    switch (symbol) {
    case Symbol::Cup:
        p.drawRoundedRect(QRectF(-26, -14, 38, 34), 6, 6);
        // From six o'clock through three to twelve: the right half of the ellipse, which makes the
        // handle.
        p.drawArc(QRectF(4, -8, 20, 18), -90 * 16, 180 * 16);
        p.drawLine(-34, 28, 22, 28);
        // Three short strokes of steam above the rim.
        for (int x : {-16, -6, 4})
            p.drawLine(x, -32, x, -22);
        break;
    case Symbol::Glass:
        p.drawPolygon(QPolygonF({{-16, -30}, {16, -30}, {11, 30}, {-11, 30}}));
        p.drawLine(-14, -12, 14, -12);
        // A straw that starts above the rim and ends inside the glass.
        p.drawLine(4, -40, -2, 0);
        break;
    case Symbol::Bowl:
        // The negative span runs clockwise, through the bottom. The chord closes it with a
        // straight line at y 0, the rim of the bowl.
        p.drawChord(QRectF(-36, -26, 72, 52), 0, -180 * 16);
        for (int x : {-12, 0, 12})
            p.drawLine(x, -30, x, -12);
        break;
    case Symbol::Plate:
        p.drawEllipse(QPointF(0, 0), 28, 28);
        p.drawEllipse(QPointF(0, 0), 17, 17);
        p.drawLine(-44, -28, -44, 30); // fork
        p.drawLine(-50, -28, -50, -12);
        p.drawLine(-38, -28, -38, -12);
        p.drawLine(-50, -12, -38, -12);
        p.drawLine(44, -28, 44, 30); // knife
        p.drawLine(44, -28, 50, -4);
        break;
    case Symbol::Cake:
        p.drawRect(QRectF(-34, -4, 68, 30));
        p.drawRect(QRectF(-24, -20, 48, 16));
        p.drawLine(0, -36, 0, -20);
        break;
    case Symbol::Bread:
        p.drawRoundedRect(QRectF(-40, -20, 80, 40), 18, 18);
        for (int x : {-20, -4, 12})
            p.drawLine(x, -10, x + 10, 10);
        break;
    case Symbol::Cheese:
        p.drawPolygon(QPolygonF({{-38, 22}, {36, 22}, {36, -20}}));
        p.drawEllipse(QPointF(18, 8), 5, 5);
        p.drawEllipse(QPointF(28, -6), 3, 3);
        break;
    case Symbol::Basket:
        p.drawPolygon(QPolygonF({{-36, -4}, {36, -4}, {26, 30}, {-26, 30}}));
        // The handle. The ellipse has its middle at y -34 + 30 = -4, so its upper half ends
        // exactly on the basket's top edge, which is also at -4.
        p.drawArc(QRectF(-24, -34, 48, 60), 0, 180 * 16);
        break;
    case Symbol::Tag:
        // The tag points to the right, with the hole for its string near the point.
        p.drawPolygon(QPolygonF({{-34, -18}, {16, -18}, {36, 0}, {16, 18}, {-34, 18}}));
        p.drawEllipse(QPointF(16, 0), 4, 4);
        break;
    }
}

// A 128 x 96 tile: the department's colour as a gradient with its symbol drawn in white.
QByteArray departmentPicture(const Department& d)
{
    QImage image = gradientTile(128, 96, QColor(d.colour));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Half of 128 and half of 96, so the symbol is centred. Its 100 x 80 leave 14 pixels free at
    // each side and 8 above and below.
    p.translate(64, 48);
    drawSymbol(p, d.symbol);
    // Painting must be finished before the image is encoded.
    p.end();
    return bmpBytes(image);
}

// A 96 x 96 head-and-shoulders outline on a colour of the user's own.
QByteArray userPicture(const QColor& colour)
{
    QImage image = gradientTile(96, 96, colour);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(48, 36), 17, 19);
    // Only the upper half of the ellipse is drawn. It spans y 62 to 126, so the shoulders reach
    // from 62 down to 94 and just fit the 96 pixels.
    p.drawChord(QRectF(14, 62, 68, 64), 0, 180 * 16);
    p.end();
    return bmpBytes(image);
}

QString vatClass(int vat)
{
    return QStringLiteral("VAT RATE %1").arg(vat);
}

QString flag(bool on)
{
    return on ? QStringLiteral("T") : QStringLiteral("F");
}

void insertDepartments(fb::Transaction& tx)
{
    fb::Query q(tx);
    q.setSql(QStringLiteral("insert into DEPARTMENTS (NAME, COLOUR, PIC) values (:NAME, :COLOUR, :PIC)"));
    for (const Department& d : departments) {
        const QColor c(d.colour);
        q.setParam(QStringLiteral("NAME"), QString::fromUtf8(d.name));
        // Red and blue change places: Hot Drinks, 0x8d5a3b in the table, is stored as 0x3b5a8d.
        q.setParam(QStringLiteral("COLOUR"), c.blue() << 16 | c.green() << 8 | c.red()); // stored as BGR
        q.setParam(QStringLiteral("PIC"), departmentPicture(d));
        q.exec();
    }
}

// One ITEMS row in full; every table of items above is written through this.
struct ItemRow {
    QString barcode;
    QString name;
    // Printer and stock-take category are taken from here, so an item cannot disagree with its
    // department about them.
    const Department& department;
    double price;
    double cost;
    int vat;
    double stock;
    bool openPrice;
    bool pop;
    QString callGroup; // set on pop-up options
    QString pops;      // set on items that offer options
};

// Holds one insert statement for the whole run of items. write sets each parameter anew for every
// row, so nothing carries over from the row before.
class ItemWriter {
public:
    explicit ItemWriter(fb::Transaction& tx) : q_(tx)
    {
        // PACKSIZE and AUTOMANUFACTURE are the same for every demo item and so stand in the
        // statement itself.
        q_.setSql(QStringLiteral(
            "insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, ITEMCOUNT, OPENPRICE, POP,"
            " CALLGROUP, POPS, KITCHENPRINTER, STOCKTAKECAT, PACKSIZE, AUTOMANUFACTURE)"
            " values (:BARCODE, :NAME, :DEPARTMENT, :PRICE, :COST, :PROFFIT, :VAT, :ITEMCOUNT, :OPENPRICE, :POP,"
            " :CALLGROUP, :POPS, :KITCHENPRINTER, :STOCKTAKECAT, 1, 'F')"));
    }

    void write(const ItemRow& r)
    {
        // A null QVariant stores NULL, so an item without groups has no value there rather than an
        // empty text.
        const auto textOrNull = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
        q_.setParam(QStringLiteral("BARCODE"), r.barcode);
        q_.setParam(QStringLiteral("NAME"), r.name);
        q_.setParam(QStringLiteral("DEPARTMENT"), QString::fromUtf8(r.department.name));
        q_.setParam(QStringLiteral("PRICE"), r.price);
        q_.setParam(QStringLiteral("COST"), r.cost);
        // Plain price less cost: for a Cappuccino 3.20 - 0.75 = 2.45. An open-price item gets 0.
        q_.setParam(QStringLiteral("PROFFIT"), r.price - r.cost);
        q_.setParam(QStringLiteral("VAT"), vatClass(r.vat));
        q_.setParam(QStringLiteral("ITEMCOUNT"), r.stock);
        q_.setParam(QStringLiteral("OPENPRICE"), flag(r.openPrice));
        q_.setParam(QStringLiteral("POP"), flag(r.pop));
        q_.setParam(QStringLiteral("CALLGROUP"), textOrNull(r.callGroup));
        q_.setParam(QStringLiteral("POPS"), textOrNull(r.pops));
        q_.setParam(QStringLiteral("KITCHENPRINTER"), r.department.kitchenPrinter);
        q_.setParam(QStringLiteral("STOCKTAKECAT"), QString::fromUtf8(r.department.stockTakeCategory));
        q_.exec();
    }

private:
    fb::Query q_;
};

void insertItems(fb::Transaction& tx)
{
    // The order of the fields in ItemRow is what gives the bare zeros and flags below their
    // meaning. Inserting a field in the middle of that struct means going through all three calls.
    ItemWriter writer(tx);
    for (const Item& i : items)
        writer.write({i.barcode, i.name, department(i.department), i.price, i.cost, i.vat, i.stock, false, false, {},
                      i.pops});
    // Price, cost and stock are 0 and the open-price flag is on, so the price is left to be asked
    // for at the till.
    for (const OpenPriceItem& i : openPriceItems)
        writer.write({i.barcode, i.name, department(i.department), 0, 0, i.vat, 0, true, false, {}, {}});
    // Options are in VAT class 1 with no stock. They carry a callGroup but no pops, so choosing
    // one does not lead to further choices.
    for (const PopOption& o : popOptions)
        writer.write(
            {o.barcode, o.name, department(o.department), o.price, o.cost, 1, 0, false, true, o.callGroup, {}});
}

void insertUsers(fb::Transaction& tx, const PinHasher& hasher)
{
    static const QStringList menuColumns = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"};
    static const QStringList tillColumns = {"STAYDOWN", "ERRORCORRECT", "RETURN", "DEBTSALE", "DEBTROC",
                                            "DEBTSTATE", "TABLES", "NOSALE", "REPRINTINV", "ALLTABLES"};
    // Column names are quoted because RETURN is a reserved word.
    QStringList columns{"NAME", "PIN", "MANAGER", "PIC"};
    // The two lists serve twice: here they name the columns of the statement, and in the loop
    // below they decide which rights are set. A new right has to be added to its list, or it is
    // never written.
    columns << menuColumns << tillColumns;
    QStringList quoted, params;
    // Column and parameter lists grow in step, which keeps them in the same order: RETURN gives
    // "RETURN" in quotes in the one and :RETURN in the other.
    for (const QString& c : columns) {
        quoted << '"' + c + '"';
        params << ':' + c;
    }
    fb::Query q(tx);
    q.setSql(QStringLiteral("insert into USERS (%1) values (%2)").arg(quoted.join(", "), params.join(", ")));

    for (std::size_t n = 0; n < demoUsers.size(); ++n) {
        const DemoUser& u = demoUsers[n];
        const QString menuRights = QString::fromUtf8(u.menuRights);
        // Split into whole words so that the check below compares complete names. Extra spaces
        // yield no empty right.
        const QStringList tillRights = QString::fromUtf8(u.tillRights).split(' ', Qt::SkipEmptyParts);
        q.setParam(QStringLiteral("NAME"), QString::fromUtf8(u.name));
        q.setParam(QStringLiteral("PIN"), hasher.hash(QString::fromUtf8(u.pin)));
        q.setParam(QStringLiteral("MANAGER"), flag(u.manager));
        // Hues 20, 140 and 260 for the three users, a third of the colour circle apart. Qt takes
        // hues up to 359, and a fourth user would come to 380, so the step must shrink if the list
        // grows.
        q.setParam(QStringLiteral("PIC"), userPicture(QColor::fromHsv(int(n) * 120 + 20, 150, 210)));
        // A search within the text is enough here because each column name is a single letter.
        for (const QString& c : menuColumns)
            q.setParam(c, flag(menuRights.contains(c)));
        // A search in the list, not in the text: with a plain text search, a user with ALLTABLES
        // alone would be given TABLES as well.
        for (const QString& c : tillColumns)
            q.setParam(c, flag(tillRights.contains(c)));
        q.exec();
    }
}

void insertDebtors(fb::Transaction& tx)
{
    fb::Query account(tx);
    account.setSql(QStringLiteral(
        "insert into DEBTORS (DEBTORNO, NAME1, NAME2, CREDITLIMIT) values (:DEBTORNO, :NAME1, :NAME2, :CREDITLIMIT)"));
    // SEQNO comes from the table's trigger; TOTAL is the balance after the posting.
    fb::Query posting(tx);
    posting.setSql(QStringLiteral(
        "insert into DEBTORJNL (DEBTORNO, NAME, USERS, DATE_, TIME_, LINEVALUE, TOTAL, ITEMS, ENDOFSALE)"
        " values (:DEBTORNO, :NAME, :USERS, :DATE_, :TIME_, :LINEVALUE, :TOTAL, :ITEMS, 'T')"));
    // Read once, so all postings count their days back from the same date even if midnight passes
    // during the run.
    const QDate today = QDate::currentDate();

    for (const Debtor& d : debtors) {
        const QString name = QString::fromUtf8(d.name1);
        account.setParam(QStringLiteral("DEBTORNO"), d.number);
        account.setParam(QStringLiteral("NAME1"), name);
        account.setParam(QStringLiteral("NAME2"), QString::fromUtf8(d.name2));
        account.setParam(QStringLiteral("CREDITLIMIT"), d.creditLimit);
        account.exec();

        // Starts again at 0 for each debtor. post adds to it before it writes the row, so postings
        // must be made oldest first for TOTAL to be right at each step: number 1004 goes to
        // 612.75, then with -300.00 to 312.75.
        double balance = 0;
        const auto post = [&](double value, const QString& caption, int daysAgo, QTime time) {
            balance += value;
            posting.setParam(QStringLiteral("DEBTORNO"), d.number);
            posting.setParam(QStringLiteral("NAME"), name);
            posting.setParam(QStringLiteral("USERS"), firstUserName);
            posting.setParam(QStringLiteral("DATE_"), today.addDays(-daysAgo));
            posting.setParam(QStringLiteral("TIME_"), time);
            posting.setParam(QStringLiteral("LINEVALUE"), value);
            posting.setParam(QStringLiteral("TOTAL"), balance);
            // The text shows the amount without its sign, with two decimals, because the caption
            // already tells its direction: "Payment received 200.00" stands beside a LINEVALUE of
            // -200.
            posting.setParam(QStringLiteral("ITEMS"),
                             QStringLiteral("%1 %2").arg(caption).arg(std::abs(value), 0, 'f', 2));
            posting.exec();
        };
        // An amount of 0 means there is nothing to post, so no empty line appears in the journal.
        if (d.openingBalance != 0)
            post(d.openingBalance, QStringLiteral("Opening balance"), 45, QTime(8, 30));
        if (d.paymentReceived != 0)
            post(-d.paymentReceived, QStringLiteral("Payment received"), 10, QTime(11, 15));
    }
}

// A picture for printed documents: dark text on white, as a receipt printer prints it.
QByteArray documentPicture(const QString& line1, const QString& line2, int height)
{
    QImage image(384, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    QFont big(QStringLiteral("Sans Serif"));
    big.setBold(true);
    // Text sizes follow the height: at 72 pixels the first line is 24 pixels high and the second
    // 12.
    big.setPixelSize(height / 3);
    p.setFont(big);
    // The first line sits at the bottom of the upper box and the second at the top of the lower
    // one, so they meet near the middle. At height 72 the boxes run from 0 to 42 and from 44 to
    // 72.
    p.drawText(QRect(0, 0, 384, height / 2 + 6), Qt::AlignHCenter | Qt::AlignBottom, line1);
    QFont small = big;
    small.setBold(false);
    small.setPixelSize(height / 6);
    p.setFont(small);
    p.drawText(QRect(0, height / 2 + 8, 384, height / 2 - 8), Qt::AlignHCenter | Qt::AlignTop, line2);
    p.end();
    return bmpBytes(image);
}

// The emblem over the shop's name on receipts and bills: a steaming cup, in black on white.
QByteArray receiptTop()
{
    QImage image(384, 96, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A little below the middle of the 96 pixels, because the steam reaches 32 up and the saucer
    // only 28 down. The drawing then runs from about y 20 to y 80.
    p.translate(192, 52);
    drawSymbol(p, Symbol::Cup);
    p.end();
    return bmpBytes(image);
}

QByteArray receiptBottom()
{
    return documentPicture(QStringLiteral("Thank you!"), QStringLiteral("Please come again"), 72);
}

QByteArray logo()
{
    QImage image = gradientTile(480, 200, QColor(160, 24, 24));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::white);
    QFont font(QStringLiteral("Sans Serif"));
    font.setBold(true);
    font.setPixelSize(52);
    p.setFont(font);
    // Taking 40 off the bottom centres the name at y 80. The smaller line below is centred in what
    // lies under y 90, at about 145, so the two do not overlap.
    p.drawText(image.rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, QStringLiteral("Harbour Cafe"));
    font.setPixelSize(26);
    font.setBold(false);
    p.setFont(font);
    p.drawText(image.rect().adjusted(0, 90, 0, 0), Qt::AlignCenter, QStringLiteral("restaurant  -  deli  -  shop"));
    p.end();
    return bmpBytes(image);
}

void storeDocumentPictures(fb::Transaction& tx)
{
    fb::Query q(tx);
    // There is no WHERE and no insert: the picture replaces the one in whatever rows the table
    // has, and an empty table stays empty. BILLBOTTOM below works the same way.
    q.setSql(QStringLiteral("UPDATE PICS SET PIC=:PIC "));
    q.setParam(QStringLiteral("PIC"), receiptTop());
    q.exec();
    q.setSql(QStringLiteral("UPDATE BILLBOTTOM SET PIC=:PIC "));
    q.setParam(QStringLiteral("PIC"), receiptBottom());
    q.exec();
}

// QSaveFile writes to a temporary file and puts it in place only on commit. A failed open, a short
// write or a failed commit throws and leaves a file already at that path as it was. The folder
// must exist.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error(("Cannot write " + path + ": " + f.errorString()).toStdString());
}

// The lines of the installed receipt and bill that a site puts its own details in, and the demo
// shop's details.
constexpr std::pair<const char*, const char*> shopLines[] = {
    {"Your Shop Name", "Harbour Cafe & Deli"},
    {"1 High Street, Your Town", "12 Quay Street, Harbour Town"},
    {"Tel. 000 000 0000", "Tel. 555 0142"},
    {"Thank you for your custom", "Open every day 7:00 to 22:00"},
};

} // namespace

// Fills in only what is empty. A site that has set CASHKEY to Ctrl+C keeps it, while its unset
// CARDKEY becomes F6. Running it again changes nothing.
void bindDemoTillKeys(Settings& settings)
{
    for (const DemoTillKey& demo : demoTillKeys) {
        // Searches by the function member of each entry; the entry found gives the name under
        // which the key is stored.
        const auto binding = std::ranges::find(tillKeySettings, demo.function, &TillKeySetting::function);
        const QString setting = QString::fromLatin1(binding->setting);
        if (settings.readString(setting).isEmpty())
            settings.writeString(setting, QString::fromLatin1(demo.key));
    }
}

// Needs a connected database that already has its tables and its rows for the document pictures,
// since those are only updated. It does not look for demo rows from an earlier run.
void addDemoData(fb::Database& db)
{
    const PinHasher hasher(db);
    fb::Transaction tx(db);
    // Departments go in before the items that name them. The rows become lasting only with the
    // commit, after all five steps have succeeded.
    insertDepartments(tx);
    insertItems(tx);
    insertUsers(tx, hasher);
    insertDebtors(tx);
    storeDocumentPictures(tx);
    tx.commit();
}

// Starts from the installed templates and writes changed copies to the folder, leaving the sources
// as they are. The receipt is finished before the bill is begun, so an error in the bill leaves a
// new receipt in place.
void writeDemoTemplates(const QString& folder)
{
    for (const char* name : {"receipt.frf", "bill.frf"}) {
        const QString source = defaultTemplatePath(QString::fromLatin1(name));
        // Opened without text mode, so line ends are not converted. The search below looks for a
        // bare newline straight after the text.
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(("Cannot read " + source + ": " + file.errorString()).toStdString());
        QString text = QString::fromUtf8(file.readAll());
        for (const auto& [site, demo] : shopLines) {
            // The colon in front and the newline behind tie the match to the end of a line, so the
            // same words inside a longer text are left alone.
            const QString line = QStringLiteral(": %1\n").arg(QLatin1String(site));
            // A template that lacks one of the lines stops the work before its copy is written,
            // rather than giving a demo document that still shows the placeholder.
            if (!text.contains(line))
                throw std::runtime_error(("The template " + source + " has no line \"" + site + '"').toStdString());
            text.replace(line, QStringLiteral(": %1\n").arg(QLatin1String(demo)));
        }
        writeFile(QDir(folder).filePath(QLatin1String(name)), text.toUtf8());
    }
}

// RECEIPT.bmp and BILLBOTTOM.bmp come from the same functions as the pictures in the PICS and
// BILLBOTTOM tables, so a change to a drawing reaches both. The logo goes only to a file. Files of
// these names already in the folder are replaced.
void writeDemoPictures(const QString& folder)
{
    writeFile(folder + QStringLiteral("/logo.bmp"), logo());
    writeFile(folder + QStringLiteral("/RECEIPT.bmp"), receiptTop());
    writeFile(folder + QStringLiteral("/BILLBOTTOM.bmp"), receiptBottom());
}

} // namespace kova
